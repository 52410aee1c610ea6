// The jobs that read the open dialog's previewed files: each reads one file
// on a thread of its own, detached, and hands what it read to the panel on
// the panel's thread. The UI thread never opens, reads or closes a
// previewed file, and never waits for a job, so a file on a mount that
// stalls can neither freeze the open dialog nor keep it from closing; and
// at most kMostAtOnce jobs run at once in the whole program, so reads that
// never return hold at most that many threads (preview_jobs.cpp says how
// the lifetimes are kept apart).
#pragma once

#include <QByteArray>
#include <QSize>
#include <QtGlobal>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

class QObject;
class Surface;

// What a job reads.
struct PreviewRequest {
    std::string path;  // as the system names it
    // A BMP file is read by the program's own reader, exactly as Open reads
    // it; a file of another format is read whole, for Qt's reader.
    bool bmp = false;
    QSize device;              // a BMP picture is sampled to fit this; empty: headers only
    qreal ratio = 1;           // the panel's device pixel ratio, handed back with the sample
    std::uintmax_t byteLimit = 0;  // other formats: the largest file read (0: any size)
};

// What the jobs hand over, on the panel's thread; only the job started last
// is heard.
class PreviewReceiver {
public:
    // A BMP file's headers: the picture's size (none when Open refuses the
    // file, or memory is short), and whether its sample follows.
    virtual void headersRead(std::optional<QSize> size, bool sampling) = 0;
    // Its sample; null when Open refuses its rows.
    virtual void sampled(const std::shared_ptr<const Surface>& sample, qreal ratio) = 0;
    // The bytes of a file of another format; none when it cannot be read
    // whole (no regular file, larger than the limit, a failed read).
    virtual void bytesRead(const std::optional<QByteArray>& bytes) = 0;
    // A job, of this panel or another, has ended since start() found no
    // place.
    virtual void placeFreed() = 0;

protected:
    ~PreviewReceiver() = default;
};

// The jobs of one panel.
class PreviewJobs {
public:
    static constexpr int kMostAtOnce = 4;

    // `receiver` is called through calls queued to `context`, which owns
    // this object.
    PreviewJobs(QObject& context, PreviewReceiver& receiver);
    // Returns at once, also while a job is blocked in a read: the job is
    // asked to stop, and nothing it delivers is handed over.
    ~PreviewJobs();
    PreviewJobs(const PreviewJobs&) = delete;
    PreviewJobs& operator=(const PreviewJobs&) = delete;

    enum class Start {
        Started,
        NoPlace,   // kMostAtOnce jobs are running; placeFreed() comes when one ends
        NoThread,  // the system gives no thread
    };
    // Supersedes the job started before, then starts one for `request`.
    Start start(PreviewRequest request);
    // Supersedes the job started before: it is asked to stop, and nothing it
    // delivers is handed over.
    void supersede();

private:
    struct Mailbox;
    struct Job;
    struct Places;

    QObject& context_;
    PreviewReceiver& receiver_;
    std::shared_ptr<Mailbox> mailbox_;  // shared with the jobs
    std::stop_source stop_;             // the job started last
    quint64 current_ = 0;               // its number
};
