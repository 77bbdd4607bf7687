#pragma once

// A folder of the sidebar: plain data; a feed names its folder by id, one level deep.

#include <QString>
#include <QUuid>

#include <cstdint>

namespace tramlo::model {

struct Folder
{
    QUuid id;
    QString title;
    std::int64_t orderIndex = 0; // folders are listed by it, ascending

    friend bool operator==(const Folder&, const Folder&) = default;
};

} // namespace tramlo::model
