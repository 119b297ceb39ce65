#pragma once

#include "link_vocabulary.h"
#include "pages/page_writer.h"

#include <QString>

namespace kestrix {

class NavNode;
class NavTree;
class Session;
struct ReadingOptions;

// What the window does after a dispatch.
struct DispatchOutcome
{
    // The node to select in the tree.
    NavNode *select = nullptr;
    // The active tab's new caption (set once the node is known, even if the page then fails).
    bool setCaption = false;
    QString tabCaption;
    // The address to show in the active tab; direct: without the blank page first.
    bool show = false;
    QString address;
    bool direct = false;
    // The message to show (title "KESTRIX") when the dispatch failed.
    QString error;
};

// Turns a tree node into its page: asks the renderer of the node's page kind for the page's
// content, has the page writer write it into the page folder, and says what to show. Every
// failure becomes an error message; nothing is thrown.
class Dispatcher
{
public:
    Dispatcher(Session &session, NavTree &tree);

    DispatchOutcome dispatch(NavNode *node, const ReadingOptions &options);

    // The node whose breadcrumb heads the part page last written.
    NavNode *bookmarkNode() const { return m_bookmarkNode; }

    // The home page file shown for "GOHOME".
    QString homePageFile() const;

    // Marks the pages written from now on (empty: none are marked).
    void setHighlighter(const PageHighlighter &highlighter) { m_highlighter = highlighter; }

private:
    Session &m_session;
    NavTree &m_tree;
    NavNode *m_bookmarkNode = nullptr;
    PageHighlighter m_highlighter;
};

} // namespace kestrix
