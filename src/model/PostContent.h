#pragma once

// A post's whole text as its feed gave it, kept apart from the post: read only when the post is
// shown, so lists of posts never carry it. Plain data.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace tramlo::model {

// A file the post carries (a podcast's audio, say).
struct PostEnclosure
{
    QString url;
    QString type;                 // as the feed wrote it; may be empty
    std::optional<qint64> length; // in bytes, when the feed gave it

    friend bool operator==(const PostEnclosure&, const PostEnclosure&) = default;
};

struct PostContent
{
    QString contentHTML; // as the feed wrote it (cleaned only when shown); at most 1 MiB
    QString contentBase; // resolves relative addresses in contentHTML
    QString author;
    std::vector<PostEnclosure> enclosures; // in the feed's order

    friend bool operator==(const PostContent&, const PostContent&) = default;
};

// What a refresh compares a post's content by (the store keeps it beside the content). A pure
// function: a source computes it on its reading thread.
QByteArray contentDigest(const PostContent& content);

} // namespace tramlo::model
