#pragma once

// Writes one whole document to a path a person named: a regular file (or a symbolic link to one)
// atomically, a FIFO or a character device in place; never replaces what is not a regular file.
// Knows nothing of what the document holds.

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

namespace tramlo::sync {

class ExportTarget
{
    Q_DECLARE_TR_FUNCTIONS(ExportTarget)

public:
    enum class Access {
        AsUsual,   // a new file as the process's umask makes it, a replaced one keeps its mode
        OwnerOnly, // readable and writable by the owner alone, from the moment it exists
    };

    // Writes `document` to `path`. A missing or regular file (or a symbolic link to one) is
    // written to a temporary file renamed into place, with `access`; a FIFO (with a reader) or a
    // character device is written in place, as it is; anything else (a folder, a block device,
    // a socket) is refused. On failure (a write the device refused included) returns false with
    // the reason in `error`.
    static bool
    write(const QString& path, const QByteArray& document, Access access, QString& error);
};

} // namespace tramlo::sync
