#include "ExportTarget.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramlo::sync {

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A reader that goes away mid-write must fail the write, not end the process: SIGPIPE is held
// back from this thread while it writes, and one it raised is taken back before it is let go.
class NoBrokenPipeSignal
{
public:
    NoBrokenPipeSignal()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        m_wasPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &m_pipe, &m_previous);
    }

    ~NoBrokenPipeSignal()
    {
        sigset_t pending;
        sigemptyset(&pending);
        if (!m_wasPending && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            int taken = 0;
            sigwait(&m_pipe, &taken);
        }
        pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }

    NoBrokenPipeSignal(const NoBrokenPipeSignal&) = delete;
    NoBrokenPipeSignal& operator=(const NoBrokenPipeSignal&) = delete;

private:
    sigset_t m_pipe{};
    sigset_t m_previous{};
    bool m_wasPending = false;
};

// A FIFO or character device, written as it is: no temporary file, no rename, so the node stays.
bool writeInPlace(const QByteArray& path, const QByteArray& document, QString& error)
{
    // Non-blocking only to open: a FIFO nobody reads fails at once instead of holding the
    // program (and the window) until someone does.
    const int fd = ::open(path.constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = errno == ENXIO ? ExportTarget::tr("nothing reads from it") : systemError(errno);
        return false;
    }
    struct stat opened = {};
    // What was opened is what was looked at: a regular file put there meanwhile is left alone.
    if (::fstat(fd, &opened) != 0 || !(S_ISFIFO(opened.st_mode) || S_ISCHR(opened.st_mode))) {
        ::close(fd);
        error = ExportTarget::tr("it changed while it was opened");
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const NoBrokenPipeSignal noSignal;
    qsizetype written = 0;
    while (written < document.size()) {
        const ssize_t n = ::write(fd, document.constData() + written, document.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n < 0 ? systemError(errno) : ExportTarget::tr("the device took nothing");
            ::close(fd);
            return false;
        }
        written += n;
    }
    if (::close(fd) != 0 && errno != EINTR) {
        error = systemError(errno);
        return false;
    }
    return true;
}

// Where QSaveFile would write `path`: a symbolic link's final target, existing or not.
QString finalTarget(const QString& path)
{
    QFileInfo file(path);
    for (int depth = 0; depth < 128 && file.isSymLink(); ++depth) {
        file.setFile(file.symLinkTarget());
    }
    return file.isSymLink() ? path : file.filePath();
}

// A temporary file beside the target, made 0600 before a byte is in it, then renamed over the
// target: a reader never finds the file open to others, not even for a moment.
bool writeOwnerOnly(const QString& path, const QByteArray& document, QString& error)
{
    const QString target = finalTarget(path);
    QTemporaryFile file(target + QStringLiteral(".XXXXXX"));
    if (!file.open() || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(document) != document.size() || !file.flush()) {
        error = file.errorString();
        return false;
    }
    if (::fsync(file.handle()) != 0 || ::rename(QFile::encodeName(file.fileName()).constData(),
                                                QFile::encodeName(target).constData()) != 0) {
        error = systemError(errno);
        return false;
    }
    file.setAutoRemove(false); // it is the target now
    return true;
}

} // namespace

bool ExportTarget::write(const QString& path,
                         const QByteArray& document,
                         Access access,
                         QString& error)
{
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat target = {};
    // stat follows a symbolic link: a link is judged by what it points to, and one to a regular
    // file is written as today, its target replaced and the link kept.
    if (::stat(nativePath.constData(), &target) == 0) {
        if (S_ISDIR(target.st_mode)) {
            error = tr("it is a folder");
            return false;
        }
        if (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode)) {
            return writeInPlace(nativePath, document, error);
        }
        if (!S_ISREG(target.st_mode)) {
            // A block device is a disk; a socket takes no file.
            error = tr("it is neither a file nor a device that can be written to");
            return false;
        }
    }
    if (access == Access::OwnerOnly) {
        return writeOwnerOnly(path, document, error);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(document) != document.size() ||
        !file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace tramlo::sync
