#include "nav_tree_view.h"

#include "nav_tree_model.h"
#include "options/reader_settings.h"
#include "window_geometry.h"

#include <QAction>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QSplitter>
#include <QStyle>
#include <QTimer>

#include <algorithm>

namespace kestrix::ui {

NavTreeView::NavTreeView(NavTree &tree, QWidget *parent)
    : QTreeView(parent), m_model(new NavTreeModel(tree, this)), m_fit(new QTimer(this))
{
    setObjectName(QStringLiteral("tvwSec"));
    setAccessibleName(QStringLiteral("Contents"));
    setModel(m_model);
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformRowHeights(true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    connect(this, &QTreeView::clicked, this,
            [this](const QModelIndex &index) { emit nodeActivated(m_model->nodeAt(index)); });
    auto *openSelected = new QAction(QStringLiteral("Open"), this);
    openSelected->setShortcut(QKeySequence(Qt::Key_Return));
    openSelected->setShortcutContext(Qt::WidgetShortcut);
    addAction(openSelected);
    connect(openSelected, &QAction::triggered, this,
            [this] { emit nodeActivated(m_model->nodeAt(currentIndex())); });
    m_fit->setSingleShot(true);
    m_fit->setInterval(0);
    connect(m_fit, &QTimer::timeout, this, &NavTreeView::fitWidth);
    connect(this, &QTreeView::expanded, this, &NavTreeView::fitSoon);
    connect(this, &QTreeView::collapsed, this, &NavTreeView::fitSoon);
}

NavNode *NavTreeView::selectedNode() const
{
    // The Bookmarks branch's rows stand for no page of their own.
    NavNode *node = m_model->nodeAt(currentIndex());
    return m_model->isBookmarkNode(node) ? nullptr : node;
}

void NavTreeView::selectNode(const NavNode *node)
{
    const QModelIndex modelIndex = m_model->indexOf(node);
    if (!modelIndex.isValid() || (currentIndex() == modelIndex))
        return;
    // The branches opened only to show the pages followed before close again, unless they
    // lead to this one: the tree shows where the reader is, not everywhere it has been.
    QList<QPersistentModelIndex> path;
    for (QModelIndex up = modelIndex.parent(); up.isValid(); up = up.parent())
        path.append(up);
    for (const QPersistentModelIndex &opened : std::as_const(m_followOpened)) {
        if (opened.isValid() && !path.contains(opened))
            collapse(opened);
    }
    m_followOpened.clear();
    for (const QPersistentModelIndex &up : std::as_const(path)) {
        if (!isExpanded(up))
            m_followOpened.append(up);
    }
    setCurrentIndex(modelIndex);
    scrollTo(modelIndex);
    // Expanding the branch can widen the tree and bring up its horizontal scroll bar over the
    // last row; once the view has laid itself out again the row is scrolled into view whole.
    QTimer::singleShot(0, this, [this, row = QPersistentModelIndex(modelIndex)] {
        if (row.isValid() && currentIndex() == row)
            scrollTo(row);
    });
}

int NavTreeView::titlesWidth() const
{
    // Every row on show: the top rows and the children of expanded rows, each indented by its
    // depth (the top rows by their branch mark).
    const QFontMetrics metrics(font());
    int widest = 0;
    QList<std::pair<QModelIndex, int>> rows{{QModelIndex(), 0}};
    while (!rows.isEmpty()) {
        const auto [parent, depth] = rows.takeLast();
        for (int row = 0, n = m_model->rowCount(parent); row < n; ++row) {
            const QModelIndex index = m_model->index(row, 0, parent);
            widest = std::max(widest, indentation() * (depth + 1) +
                                          metrics.horizontalAdvance(index.data().toString()));
            if (isExpanded(index))
                rows.append({index, depth + 1});
        }
    }
    // The item's own margins, the frame and a vertical scroll bar beside the rows.
    return widest + 2 * metrics.averageCharWidth() + 2 * frameWidth() +
           style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

int NavTreeView::treeWidthLimit(int splitterWidth)
{
    return std::max(kTreeWidth, std::min(splitterWidth * kTreeWidthMaxPercent / 100,
                                         splitterWidth - kPagesMinWidth));
}

void NavTreeView::fitIn(QSplitter *splitter, ReaderSettings *settings)
{
    const bool first = !m_splitter;
    m_splitter = splitter;
    m_settings = settings;
    if (first) {
        connect(splitter, &QSplitter::splitterMoved, this, [this] {
            m_settings->setTreeWidthTwips(
                PixelsToTwips(m_splitter->sizes().value(0), logicalDpiX()));
        });
    }
    fitSoon();
}

void NavTreeView::fitSoon()
{
    m_fit->start();
}

void NavTreeView::fitWidth()
{
    // A width the user gave the tree by dragging stays as it is.
    if (!m_splitter || m_settings->treeWidthTwips() > 0)
        return;
    const QList<int> sizes = m_splitter->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    const int width = std::clamp(titlesWidth(), kTreeWidth, treeWidthLimit(m_splitter->width()));
    if (width != sizes.value(0) && total > width)
        m_splitter->setSizes({width, total - width});
}

void NavTreeView::paintEvent(QPaintEvent *event)
{
    QTreeView::paintEvent(event);
    // The selected row looks the same with the focus or without it: the tree with the
    // keyboard's focus wears a frame in the highlight colour, light or dark.
    if (!hasFocus())
        return;
    QPainter painter(viewport());
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.drawRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1));
}

void NavTreeView::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    viewport()->update();
}

void NavTreeView::focusOutEvent(QFocusEvent *event)
{
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

} // namespace kestrix::ui
