#include "color_dialog.h"

#include <QApplication>
#include <QColor>
#include <QColorDialog>

#include <array>
#include <cstdint>
#include <optional>

namespace {

constexpr int kSlotCount = 16;  // the chooser's custom slots, letters A to P

// Qt's chooser shows its 16 custom colours in two rows of eight but numbers
// them down the columns. Slots count in reading order, the top row first
// (A to H), then the bottom row (I to P).
int qtCustomIndex(int slot) { return slot % 8 * 2 + slot / 8; }

// 0x00BBGGRR <-> QColor.
QColor toQColor(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFFu), static_cast<int>((bgr >> 8) & 0xFFu),
                  static_cast<int>((bgr >> 16) & 0xFFu));
}

std::uint32_t fromQColor(const QColor& c) {
    const QRgb rgb = c.rgb();
    return static_cast<std::uint32_t>(qRed(rgb)) | static_cast<std::uint32_t>(qGreen(rgb)) << 8 |
           static_cast<std::uint32_t>(qBlue(rgb)) << 16;
}

// A value made only of hexadecimal digits (either case, any number of them,
// leading zeros allowed) that fits in 32 bits.
std::optional<std::uint32_t> parseHex(QStringView text) {
    if (text.isEmpty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        unsigned digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10u;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10u;
        else
            return std::nullopt;
        value = value * 16 + digit;
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The 16 slot colours an entry list offers: every slot black, then each entry
// "Color" + one letter A..P + "=" + hex, in list order, sets its slot; the
// rest are skipped.
std::array<std::uint32_t, kSlotCount> readSlots(const QStringList& entries) {
    std::array<std::uint32_t, kSlotCount> colours{};
    for (const QString& entry : entries) {
        const qsizetype eq = entry.indexOf(u'=');
        if (eq != 6 || !entry.startsWith(QLatin1String("Color"))) continue;
        const char16_t letter = entry.at(5).unicode();
        if (letter < u'A' || letter > u'P') continue;
        if (const auto value = parseHex(QStringView(entry).mid(eq + 1)))
            colours[static_cast<std::size_t>(letter - u'A')] = *value & 0x00FFFFFFu;
    }
    return colours;
}

QString slotEntry(int slot, std::uint32_t bgr) {
    return QStringLiteral("Color") + QChar(u'A' + slot) + u'=' +
           QString::number(bgr, 16).toUpper().rightJustified(6, u'0');
}

}  // namespace

TColorDialog::TColorDialog(QWidget* owner, TColor color)
    : Color(color),
      CustomColors{QStringLiteral("ColorA=000000"), QStringLiteral("ColorB=000080"),
                   QStringLiteral("ColorC=008000"), QStringLiteral("ColorD=008080"),
                   QStringLiteral("ColorE=800000"), QStringLiteral("ColorF=800080"),
                   QStringLiteral("ColorG=808000"), QStringLiteral("ColorH=808080"),
                   QStringLiteral("ColorI=C0C0C0"), QStringLiteral("ColorJ=0000FF"),
                   QStringLiteral("ColorK=00FF00"), QStringLiteral("ColorL=00FFFF"),
                   QStringLiteral("ColorM=FF0000"), QStringLiteral("ColorN=FF00FF"),
                   QStringLiteral("ColorO=FFFF00"), QStringLiteral("ColorP=FFFFFF"),
                   QStringLiteral("ColorQ=C0DCC0"), QStringLiteral("ColorR=F0CAA6"),
                   QStringLiteral("ColorS=F0FBFF"), QStringLiteral("ColorT=A4A0A0")},
      owner_(owner) {}

bool TColorDialog::Execute() {
    // Qt keeps one set of custom colours for the whole process; loading all
    // 16 from this dialog's own list before every run keeps the two dialogs
    // (and anything Qt restored from elsewhere) apart.
    const auto colours = readSlots(CustomColors);
    for (int i = 0; i < kSlotCount; ++i)
        QColorDialog::setCustomColor(qtCustomIndex(i),
                                     toQColor(colours[static_cast<std::size_t>(i)]));

    QWidget* parent = QApplication::activeWindow() ? QApplication::activeWindow() : owner_;
    // Qt's own chooser always shows its custom-colour editor (there is no
    // collapsed form), so nothing has to be asked for to get it expanded.
    QColorDialog chooser(parent);
    chooser.setOption(QColorDialog::DontUseNativeDialog);
    chooser.setCurrentColor(toQColor(ColorToRGB(Color)));
    if (chooser.exec() != QDialog::Accepted) return false;

    Color = static_cast<TColor>(fromQColor(chooser.selectedColor()));
    for (int i = 0; i < kSlotCount; ++i) {
        const QString entry =
            slotEntry(i, fromQColor(QColorDialog::customColor(qtCustomIndex(i))));
        if (i < CustomColors.size())
            CustomColors[i] = entry;
        else
            CustomColors.append(entry);
    }
    return true;
}
