// The lifetimes of the preview's jobs:
// - Each job runs on a thread of its own, detached. It owns all it reads
//   with: the file's name, its open file and the reader's state, its
//   buffers. It closes the file itself, before it hands over its last result.
// - A panel and its jobs share only a mailbox: a mutex and a pointer to the
//   panel's PreviewJobs, which their destructor clears. A job hands a result
//   over as a call queued to the panel, posted under the mailbox's lock and
//   only while the pointer is set; a result that arrives for a job that a
//   newer one superseded is dropped by the job's number. Results are plain
//   memory (a size, a sample, bytes), so a queued call that Qt deletes with
//   the panel frees nothing else.
// - The destructor asks the running job to stop (it stops at its next row
//   or piece) and clears the mailbox; it returns at once, also while a job
//   is blocked in a read. That job goes on alone: when its read returns it
//   finds the mailbox empty, drops its result, closes its file and ends.
// - The places: a job takes one before its thread starts and gives it back
//   as its thread's last act, after its file is closed. A panel that found
//   none waits in the places' list, and each job that ends tells the panels
//   waiting there, through their mailboxes.
// - At program exit a job still blocked in a read ends with the process;
//   nothing waits for it (a QThreadPool would: the application waits for
//   its global pool). Jobs use no Qt state but the queued call, which is
//   only made while the panel, and so the application, exists; the places
//   are never destroyed, so a job may still give its place back after main.
#include "preview_jobs.h"

#include <QObject>

#include <algorithm>
#include <limits>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "bmp.h"
#include "input_file.h"
#include "picture_preview.h"

namespace {

// The bytes of a regular file of at most `limit` bytes (0: any size), read
// in pieces until `stop` is requested; none otherwise.
std::optional<QByteArray> readWhole(const std::string& path, std::uintmax_t limit,
                                    const std::stop_token& stop) {
    try {
        // Only a regular file is read: a FIFO or a device named like a
        // picture could keep the job, and its place, waiting for ever.
        files::InputFile file(path, files::Readable::FilesOnly);
        const std::uint64_t size = file.length().value_or(0);
        if ((limit != 0 && size > limit) ||
            size > std::uint64_t(std::numeric_limits<qsizetype>::max()))
            return std::nullopt;
        QByteArray bytes(qsizetype(size), Qt::Uninitialized);
        constexpr qsizetype kPiece = qsizetype(1) << 20;
        qsizetype done = 0;
        while (done < bytes.size() && !stop.stop_requested()) {
            const std::size_t got = file.readAt(
                std::uint64_t(done),
                std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + done,
                          std::size_t(std::min(kPiece, bytes.size() - done))));
            if (got == 0) break;  // the file shrank
            done += qsizetype(got);
        }
        if (stop.stop_requested()) return std::nullopt;
        bytes.truncate(done);
        return bytes;
    } catch (const std::exception&) {  // no such file, a failed read, or memory is short
        return std::nullopt;
    }
}

}  // namespace

struct PreviewJobs::Mailbox {
    explicit Mailbox(PreviewJobs* owner) : jobs(owner) {}
    std::mutex mutex;
    PreviewJobs* jobs;  // null once the panel's jobs are gone

    // Queues `f(*jobs)` to the panel while it exists.
    template <class F>
    void post(F f) {
        const std::lock_guard lock(mutex);
        if (PreviewJobs* j = jobs)
            QMetaObject::invokeMethod(
                &j->context_, [j, f = std::move(f)] { f(*j); }, Qt::QueuedConnection);
    }
};

struct PreviewJobs::Places {
    std::mutex mutex;
    int taken = 0;
    std::vector<std::weak_ptr<Mailbox>> waiting;  // told when a place frees

    // Never destroyed (see above).
    static Places& all() {
        static Places* places = new Places;
        return *places;
    }

    // Takes a place, or puts `panel` in the list of those waiting.
    bool take(const std::shared_ptr<Mailbox>& panel) {
        const std::lock_guard lock(mutex);
        if (taken < kMostAtOnce) {
            ++taken;
            return true;
        }
        std::erase_if(waiting, [&](const std::weak_ptr<Mailbox>& w) {
            return w.expired() || (!w.owner_before(panel) && !panel.owner_before(w));
        });
        waiting.push_back(panel);
        return false;
    }

    void give() {
        std::vector<std::weak_ptr<Mailbox>> told;
        {
            const std::lock_guard lock(mutex);
            --taken;
            told.swap(waiting);
        }
        for (const std::weak_ptr<Mailbox>& w : told)
            if (const std::shared_ptr<Mailbox> panel = w.lock())
                panel->post([](PreviewJobs& jobs) { jobs.receiver_.placeFreed(); });
    }
};

// What one job reads, and where its results go; it runs on its own thread.
struct PreviewJobs::Job {
    std::shared_ptr<Mailbox> mailbox;
    quint64 id;
    PreviewRequest request;
    std::stop_token stop;

    // Queues `f(receiver)` while the panel exists and this job is its last.
    template <class F>
    void deliver(F f) const {
        mailbox->post([id = id, f = std::move(f)](PreviewJobs& jobs) {
            if (jobs.current_ == id) f(jobs.receiver_);
        });
    }

    // Nothing escapes the job's thread, which would end the program.
    void run() const noexcept {
        if (stop.stop_requested()) return;  // superseded before it began
        try {
            if (request.bmp)
                readBmp();
            else
                readOther();
        } catch (...) {  // no memory even to hand a result over
        }
    }

    void readBmp() const {
        // The preview shows what Open reads; a file it refuses, or for which
        // memory is short, shows as "None" (ShownError, std::bad_alloc).
        std::optional<BmpPreview> file;
        try {
            file.emplace(request.path);
        } catch (const std::exception&) {
        }
        if (!file) {
            deliver([](PreviewReceiver& r) { r.headersRead(std::nullopt, false); });
            return;
        }
        const QSize size(file->width(), file->height());
        // A picture of no pixels has its caption only.
        const bool sampling = !size.isEmpty() && !request.device.isEmpty();
        if (!sampling) file.reset();  // the headers are its last result
        deliver([size, sampling](PreviewReceiver& r) { r.headersRead(size, sampling); });
        if (!sampling) return;
        const QSize place =
            PicturePreview::placeIn(size, QRect(QPoint(), request.device)).size();
        std::shared_ptr<const Surface> sample;
        try {
            Surface s = file->sample(place.width(), place.height(), stop);
            if (s.pixelCount() == 0) return;  // stopped: superseded
            sample = std::make_shared<const Surface>(std::move(s));
        } catch (const std::exception&) {
        }
        file.reset();  // closed by the job, never by the UI thread
        deliver([sample, ratio = request.ratio](PreviewReceiver& r) { r.sampled(sample, ratio); });
    }

    void readOther() const {
        std::optional<QByteArray> bytes = readWhole(request.path, request.byteLimit, stop);
        if (stop.stop_requested()) return;
        deliver([bytes = std::move(bytes)](PreviewReceiver& r) { r.bytesRead(bytes); });
    }
};

PreviewJobs::PreviewJobs(QObject& context, PreviewReceiver& receiver)
    : context_(context), receiver_(receiver), mailbox_(std::make_shared<Mailbox>(this)) {}

PreviewJobs::~PreviewJobs() {
    stop_.request_stop();
    const std::lock_guard lock(mailbox_->mutex);
    mailbox_->jobs = nullptr;
}

void PreviewJobs::supersede() {
    stop_.request_stop();
    stop_ = std::stop_source();
    ++current_;
}

PreviewJobs::Start PreviewJobs::start(PreviewRequest request) {
    supersede();
    Places& places = Places::all();
    if (!places.take(mailbox_)) return Start::NoPlace;
    try {
        std::thread([job = Job{mailbox_, current_, std::move(request), stop_.get_token()}] {
            job.run();
            Places::all().give();
        }).detach();
    } catch (const std::exception&) {  // std::system_error, std::bad_alloc
        places.give();
        return Start::NoThread;
    }
    return Start::Started;
}
