/*
 * Keeps a bookmark star in step with the page on show, and the tree's bookmark branch in step with
 * the stored list. followPage decides which reference, if any, the page may be bookmarked under
 * (m_shown), and updateStar shows that on the checkable action. toggle and removeSelected change
 * the list and then call showBookmarks, which resolves the list against the database, caches the
 * rows in m_rows and rebuilds the branch. activateNode and showMenu map tree nodes back to list
 * indices through the model, so m_rows must keep the order of the rows last given to the model.
 */
#include "bookmark_controller.h"

#include "nav_tree_model.h"
#include "nav_tree_view.h"
#include "pages/page_service.h"
#include "store/database.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

namespace kestrix::ui {

BookmarkController::BookmarkController(Database &db, QSettings &store, NavTreeView *tree,
                                       QObject *parent)
    : QObject(parent), m_db(db), m_tree(tree), m_list(std::make_unique<BookmarkList>(store)),
      m_toggle(new QAction(QStringLiteral("Bookmark this page"), this)),
      m_remove(new QAction(QStringLiteral("Remove bookmark"), tree))
{
    // Ctrl+D works anywhere in the window that owns the action.
    m_toggle->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    m_toggle->setShortcutContext(Qt::WindowShortcut);
    m_toggle->setCheckable(true);
    connect(m_toggle, &QAction::triggered, this, &BookmarkController::toggle);

    m_remove->setShortcut(QKeySequence(Qt::Key_Delete));
    // Delete acts only while the tree has focus, which is why the action is parented to the tree
    // and added to it.
    m_remove->setShortcutContext(Qt::WidgetShortcut);
    tree->addAction(m_remove);
    connect(m_remove, &QAction::triggered, this, &BookmarkController::removeSelected);
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tree, &QWidget::customContextMenuRequested, this, &BookmarkController::showMenu);
    // m_shown starts null, so the star starts disabled and empty.
    updateStar();
}

BookmarkController::~BookmarkController() = default;

void BookmarkController::showBookmarks()
{
    // m_rows is replaced before the model gets its rows, so indices from bookmarkOf match m_rows
    // in activateNode.
    m_rows = m_list->resolve(m_db);
    QList<NavTreeModel::BookmarkRow> rows;
    for (const ResolvedBookmark &bookmark : m_rows)
        rows << NavTreeModel::BookmarkRow{bookmark.caption, !bookmark.target};
    NavTreeModel *model = m_tree->navModel();
    model->setBookmarks(rows);
    m_tree->expand(model->bookmarksIndex());
    updateStar();
}

void BookmarkController::followPage(const ServedPage &page)
{
    // Cleared first, so any failed check leaves the star disabled. A reference already in the list
    // is kept even when it is no longer found, so its bookmark can still be taken off.
    m_shown = {};
    // A page its own citation does not find again would show as removed at once.
    if (!page.reference.isNull() && m_db.isOpen() &&
        (m_list->contains(page.reference) || FindReference(m_db, page.reference)))
        m_shown = page.reference;
    updateStar();
}

void BookmarkController::updateStar()
{
    const bool starred = m_list->contains(m_shown);
    m_toggle->setEnabled(!m_shown.isNull());
    m_toggle->setChecked(starred);
    m_toggle->setText(starred ? QStringLiteral("\u2605") : QStringLiteral("\u2606"));
    m_toggle->setToolTip(starred ? QStringLiteral("Remove the bookmark of this page (Ctrl+D)")
                                 : QStringLiteral("Bookmark this page (Ctrl+D)"));
}

void BookmarkController::toggle()
{
    // Triggering a checkable action flips its check state; updateStar puts it back when there is
    // nothing to bookmark.
    if (m_shown.isNull()) {
        updateStar();
        return;
    }
    const int index = m_list->indexOf(m_shown);
    if (index >= 0)
        m_list->remove(index);
    else
        m_list->add(m_shown);
    // showBookmarks also refreshes the star.
    showBookmarks();
}

bool BookmarkController::activateNode(NavNode *node)
{
    NavTreeModel *model = m_tree->navModel();
    // Activating the branch node itself folds or unfolds it.
    if (node == model->bookmarksBranch()) {
        const QModelIndex branch = model->bookmarksIndex();
        m_tree->setExpanded(branch, !m_tree->isExpanded(branch));
        return true;
    }
    const int index = model->bookmarkOf(node);
    if (index < 0)
        return false;
    // A bookmark whose page an update removed leads nowhere; its caption says so.
    const ResolvedBookmark &bookmark = m_rows.at(static_cast<std::size_t>(index));
    // A row with no target is still consumed (true) but asks for no page.
    if (bookmark.target)
        emit pageWanted(PageAddress{PageAddress::Kind::Node, bookmark.target->key});
    return true;
}

void BookmarkController::removeSelected()
{
    NavTreeModel *model = m_tree->navModel();
    const int index = model->bookmarkOf(model->nodeAt(m_tree->currentIndex()));
    if (index < 0)
        return;
    m_list->remove(index);
    showBookmarks();
    // The next row, or the last, stays selected so that Delete can go on.
    const NavNode *branch = model->bookmarksBranch();
    // Example: removing row 2 of 3 leaves 2 rows, so std::min(2, 1) selects the new last row; with
    // no rows left, the branch node is selected.
    if (branch->childCount() > 0)
        m_tree->setCurrentIndex(
            model->indexOf(branch->child(std::min(index, branch->childCount() - 1))));
    else
        m_tree->setCurrentIndex(model->bookmarksIndex());
}

void BookmarkController::showMenu(const QPoint &position)
{
    NavTreeModel *model = m_tree->navModel();
    const QModelIndex index = m_tree->indexAt(position);
    // The menu only opens over bookmark rows.
    if (model->bookmarkOf(model->nodeAt(index)) < 0)
        return;
    m_tree->setCurrentIndex(index);
    auto *menu = new QMenu(m_tree);
    // popup does not block, so the menu frees itself when it closes; m_remove stays owned by the
    // tree.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(m_remove);
    menu->popup(m_tree->viewport()->mapToGlobal(position));
}

} // namespace kestrix::ui
