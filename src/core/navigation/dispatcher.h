#pragma once

#include "link_vocabulary.h"

#include <QString>

namespace kestrix {

class Database;
class NavNode;
class NavTree;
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

// Turns a tree node into its page: writes the page file into the page folder and says what to
// show. Every failure becomes an error message; nothing is thrown.
class Dispatcher
{
public:
    Dispatcher(Database &db, NavTree &tree);

    DispatchOutcome dispatch(NavNode *node, const ReadingOptions &options);

    // The node whose breadcrumb heads the part page last written.
    NavNode *bookmarkNode() const { return m_bookmarkNode; }

    // The home page file shown for "GOHOME".
    void setHomePageFile(const QString &path) { m_homePageFile = path; }
    QString homePageFile() const { return m_homePageFile; }

private:
    Database &m_db;
    NavTree &m_tree;
    NavNode *m_bookmarkNode = nullptr;
    QString m_homePageFile;
};

} // namespace kestrix
