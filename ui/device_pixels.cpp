#include "device_pixels.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <xcb/xcb.h>

#include "wide_int.h"

using wide::ceilDiv;
using wide::floorDiv;

DevicePixels::DevicePixels(double scale, QPointF origin, QSize areaSize) : scale_(scale) {
    const Ratio r = Ratio::of(scale);
    const auto units = [&](double v) { return 2 * std::llround(v * double(r.den)); };
    x_ = {r, units(origin.x()), areaSize.width()};
    y_ = {r, units(origin.y()), areaSize.height()};
}

DevicePixels DevicePixels::inWindow(const QWidget* area) {
    const double scale = area->devicePixelRatioF();
    const QPoint offset = area->mapTo(area->window(), QPoint(0, 0));
    return {scale, QPointF(offset) * scale, area->size()};
}

QPoint DevicePixels::deviceAt(QPointF p) {
    const auto at = [](double v) {
        return static_cast<int>(std::floor(std::round(v * 65536.0) / 65536.0));
    };
    return {at(p.x()), at(p.y())};
}

int DevicePixels::Axis::edge(int x) const {
    // The first d whose centre's unit reaches the first unit of pixel x.
    const std::int64_t u = pixels().firstFrom(x);
    return static_cast<int>(ceilDiv(u + origin + 1 - scale.den, 2 * scale.den));
}

int DevicePixels::Axis::floorDevice(std::int64_t p) const {
    return static_cast<int>(floorDiv(p + origin, 2 * scale.den));
}

int DevicePixels::Axis::ceilDevice(std::int64_t p) const {
    return static_cast<int>(ceilDiv(p + origin, 2 * scale.den));
}

QRect DevicePixels::deviceRect(const QRect& r) const {
    const int left = x_.edge(r.left()), top = y_.edge(r.top());
    const int right = x_.edge(r.left() + r.width()), bottom = y_.edge(r.top() + r.height());
    return {left, top, right - left, bottom - top};
}

QRect DevicePixels::devicePixelsTouching(const QRect& r) const {
    // An area pixel edge x lies 2 num x units from the area's edge.
    const auto at = [](const Axis& a, int x) { return 2 * a.scale.num * std::int64_t{x}; };
    const int left = x_.floorDevice(at(x_, r.left())), top = y_.floorDevice(at(y_, r.top()));
    const int right = x_.ceilDevice(at(x_, r.left() + r.width()));
    const int bottom = y_.ceilDevice(at(y_, r.top() + r.height()));
    return {left, top, right - left, bottom - top};
}

QRect DevicePixels::updateRect(const QRect& d) const {
    // The area pixels under the centres of the device pixels d, and their
    // neighbours where Qt's rounding may take a device pixel from them.
    const QPoint first = areaPixel(d.topLeft()), last = areaPixel(d.bottomRight());
    const QRect under(first, last);
    return x_.scale.den == 1 ? under : under.adjusted(-1, -1, 1, 1);
}

DevicePixels::Stretched DevicePixels::stretched(QSize picture) const {
    const QRect device = area();
    Stretched view;
    view.x_ = {x_.scale.den, x_.origin, {picture.width(), 2 * x_.scale.num * x_.size},
               device.left(), device.left() + device.width()};
    view.y_ = {y_.scale.den, y_.origin, {picture.height(), 2 * y_.scale.num * y_.size},
               device.top(), device.top() + device.height()};
    return view;
}

int DevicePixels::Stretched::Axis::firstFrom(int v) const {
    if (v <= 0) return first;
    if (v >= picture.pictureSize) return end;
    // The first d whose corner's unit reaches the first unit of picture
    // pixel v.
    const std::int64_t d = ceilDiv(picture.firstFrom(v) + origin, 2 * den);
    return static_cast<int>(std::clamp<std::int64_t>(d, first, end));
}

namespace {

// The XInput 2 pointer events of the X server, as xcb hands them over
// (xcb puts a full sequence number in after the first 32 bytes).
struct XiPointerEvent {
    std::uint8_t response_type;
    std::uint8_t extension;
    std::uint16_t sequence;
    std::uint32_t length;
    std::uint16_t event_type;
    std::uint16_t deviceid;
    std::uint32_t time;
    std::uint32_t detail;
    std::uint32_t root;
    std::uint32_t event;
    std::uint32_t child;
    std::uint32_t full_sequence;
    std::int32_t root_x;  // 16.16 fixed point, as the rest
    std::int32_t root_y;
    std::int32_t event_x;
    std::int32_t event_y;
};
constexpr std::uint16_t kXiButtonPress = 4, kXiButtonRelease = 5, kXiMotion = 6;

// Keeps the last pointer events of the X server, for the mouse events that Qt
// makes of them: Qt hands each one on later, with the X event's time and its
// position rounded to whole logical pixels.
class XiPositions : public QAbstractNativeEventFilter {
public:
    struct Seen {
        std::uint32_t window = 0;
        std::uint32_t time = 0;
        QPointF position;
        bool valid = false;
    };

    explicit XiPositions(std::uint8_t opcode) : opcode_(opcode) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* generic = static_cast<const xcb_generic_event_t*>(message);
        if ((generic->response_type & 0x7F) != XCB_GE_GENERIC) return false;
        XiPointerEvent e;
        std::memcpy(&e, message, sizeof e);
        if (e.extension != opcode_) return false;
        if (e.event_type != kXiButtonPress && e.event_type != kXiButtonRelease &&
            e.event_type != kXiMotion)
            return false;
        seen_[next_] = {e.event, e.time, QPointF(e.event_x / 65536.0, e.event_y / 65536.0), true};
        next_ = (next_ + 1) % seen_.size();
        return false;
    }

    // The newest event of `window` at `time` whose position Qt's rounded
    // one (`rounded`, in device pixels) can have come from.
    const Seen* find(std::uint32_t window, std::uint32_t time, QPointF rounded,
                     double scale) const {
        for (std::size_t i = 0; i < seen_.size(); ++i) {
            const Seen& s = seen_[(next_ + seen_.size() - 1 - i) % seen_.size()];
            if (!s.valid || s.window != window || s.time != time) continue;
            if (std::abs(s.position.x() - rounded.x()) <= scale + 1 &&
                std::abs(s.position.y() - rounded.y()) <= scale + 1)
                return &s;
        }
        return nullptr;
    }

private:
    std::uint8_t opcode_;
    std::array<Seen, 64> seen_{};
    std::size_t next_ = 0;
};

// The filter, once installed on X11; null elsewhere.
XiPositions* xiPositions() {
    static XiPositions* const positions = []() -> XiPositions* {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                            : nullptr;
        if (!x11 || !x11->connection()) return nullptr;
        xcb_connection_t* connection = x11->connection();
        const char name[] = "XInputExtension";
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
            connection, xcb_query_extension(connection, sizeof name - 1, name), nullptr);
        if (!reply) return nullptr;
        const bool present = reply->present;
        const std::uint8_t opcode = reply->major_opcode;
        std::free(reply);
        if (!present) return nullptr;
        auto* filter = new XiPositions(opcode);  // lives as long as the process
        qGuiApp->installNativeEventFilter(filter);
        return filter;
    }();
    return positions;
}

}  // namespace

void followDevicePositions() { xiPositions(); }

QPoint areaPixelOf(const QWidget* area, const QMouseEvent* event, const QWidget* receiver) {
    return DevicePixels::inWindow(area).areaPixel(
        DevicePixels::deviceAt(devicePosition(event, receiver)));
}

QPointF devicePosition(const QMouseEvent* event, const QWidget* receiver) {
    const QWidget* window = receiver->window();
    const double scale = window->devicePixelRatioF();
    const QPointF fromQt = receiver->mapTo(window, event->position()) * scale;
    // At scale 1 Qt's position is the device position, as it always was.
    if (scale == 1) return fromQt;
    if (XiPositions* positions = xiPositions()) {
        const auto id = static_cast<std::uint32_t>(window->winId());
        if (const XiPositions::Seen* seen =
                positions->find(id, static_cast<std::uint32_t>(event->timestamp()), fromQt, scale))
            return seen->position;
        return fromQt;
    }
    // Elsewhere (Wayland) the widget's position() is rounded to whole
    // logical pixels, while the scene position keeps the window's own, with
    // the fractions the platform gave it.
    return event->scenePosition() * scale;
}
