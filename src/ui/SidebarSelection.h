#pragma once

// What the sidebar has selected: one of the views above the feeds, a folder, a feed, or nothing.
// A value, named by id, so it outlives the records it names.

#include <QUuid>

namespace tramlo::ui {

struct SidebarSelection
{
    enum class Kind {
        Nothing,
        AllUnread, // every unread post of every feed
        Starred,   // every starred post
        Folder,    // the posts of the folder's feeds
        Feed,
    };

    Kind kind = Kind::Nothing;
    QUuid id; // the folder's or the feed's

    static SidebarSelection allUnread() { return {Kind::AllUnread, {}}; }

    static SidebarSelection starred() { return {Kind::Starred, {}}; }

    static SidebarSelection folder(const QUuid& id) { return {Kind::Folder, id}; }

    static SidebarSelection feed(const QUuid& id) { return {Kind::Feed, id}; }

    bool isNothing() const { return kind == Kind::Nothing; }

    bool isView() const { return kind == Kind::AllUnread || kind == Kind::Starred; }

    friend bool operator==(const SidebarSelection&, const SidebarSelection&) = default;
};

} // namespace tramlo::ui
