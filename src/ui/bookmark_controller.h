#pragma once

#include "navigation/page_address.h"
#include "search/bookmark_list.h"

#include <QObject>

#include <memory>
#include <vector>

class QAction;
class QPoint;
class QSettings;

namespace kestrix {
class Database;
class NavNode;
struct ServedPage;
} // namespace kestrix

namespace kestrix::ui {

class NavTreeView;

// The bookmarks: the list kept in the per-user store, the "Bookmarks" branch of the tree, the
// star that bookmarks the page on show (Ctrl+D) or takes its bookmark off, and the removal of
// a bookmark from the tree (Delete, or its row's menu). It follows the page on show through
// followPage and asks for a bookmark's page through pageWanted.
class BookmarkController : public QObject
{
    Q_OBJECT
public:
    BookmarkController(Database &db, QSettings &store, NavTreeView *tree,
                       QObject *parent = nullptr);
    ~BookmarkController() override;

    // Checkable; its text is the star, empty or full.
    QAction *toggleAction() const { return m_toggle; }
    QAction *removeAction() const { return m_remove; }

    // Shows the list in the tree's branch, resolved in the content now open.
    void showBookmarks();
    // What went wrong reading the stored list; empty when nothing did.
    QString problem() const { return m_list->problem(); }
    // Opens the bookmark of a tree node, or folds the branch; false for nodes that are not the
    // branch's.
    bool activateNode(NavNode *node);

public slots:
    // The page on show is now page: the star follows.
    void followPage(const kestrix::ServedPage &page);

signals:
    void pageWanted(const kestrix::PageAddress &address);
    // Something about the bookmarks the reader should know (the stored list could not be read
    // whole, the list is full).
    void noticeWanted(const QString &text);

private:
    void toggle();
    void removeSelected();
    void showMenu(const QPoint &position);
    void updateStar();

    Database &m_db;
    NavTreeView *m_tree;
    std::unique_ptr<BookmarkList> m_list;
    // The branch's rows as last shown, in the list's order.
    std::vector<ResolvedBookmark> m_rows;
    // What a bookmark of the page on show keeps; null when it has none to keep.
    PageReference m_shown;
    QAction *m_toggle;
    QAction *m_remove;
};

} // namespace kestrix::ui
