/*
 * Draws covers, account pictures and captchas with QPainter and returns them as encoded bytes. A
 * text or number seeds a small random generator, whose draws place and colour the shapes, and the
 * finished image goes through one shared encoder. Each draw advances the generator, so adding,
 * removing or reordering a draw changes what is drawn after it. Captcha letters come from a table
 * of pixel strings instead of a font.
 */
#include "VTStationArtwork.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdint>
#include <map>

namespace {
// A 32-bit xorshift generator. Its state must not be zero, because shifts and XORs would then give
// zero for good, so a zero seed is replaced by 1.
class Random {
public:
    explicit Random(std::uint32_t seed) : state_(seed ? seed : 1u) {}
    double unit() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        // Keeps the top 24 bits and divides by 2^24, so the result is at least 0 and below 1.
        return (state_ >> 8) * (1.0 / 16777216.0);
    }
    double between(double a, double b) { return a + (b - a) * unit(); }

private:
    std::uint32_t state_;
};

// FNV-1a hash: XOR a byte in, then multiply, with overflow wrapping in 32 bits. Reading bytes as
// unsigned keeps non-ASCII text from being sign-extended, so the seed is the same whether char is
// signed or not.
std::uint32_t seedOf(const std::string& text) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : text)
        h = (h ^ c) * 16777619u;
    return h;
}

std::string encode(const QImage& image, const char* preferred, std::string* contentType) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (std::string(preferred) == "JPEG" && image.save(&buffer, "JPEG", 88)) {
        if (contentType)
            *contentType = "image/jpeg";
        return bytes.toStdString();
    }
    // Reached when another format was asked for or the JPEG save failed. Clearing and rewinding
    // drops any partial JPEG bytes before the PNG is written from the start.
    bytes.clear();
    buffer.seek(0);
    image.save(&buffer, "PNG");
    if (contentType)
        *contentType = "image/png";
    return bytes.toStdString();
}

// Rows of a 5 x 7 pixel font, "#" set.
const std::map<char, const char*>& glyphs() {
    // Each string holds seven rows of five characters, joined without separators, so pixel (row,
    // col) is at row * 5 + col and a string must be 35 characters long.
    static const std::map<char, const char*> g = {
        {'A', " ### #   ##   #######   ##   ##   #"}, {'B', "#### #   ##   ##### #   ##   ##### "},
        {'C', " #####    #    #    #    #     ####"}, {'D', "#### #   ##   ##   ##   ##   ##### "},
        {'E', "######    #    #### #    #    #####"}, {'F', "######    #    #### #    #    #    "},
        {'G', " #####    #    #  ###   ##   # ####"}, {'H', "#   ##   ##   #######   ##   ##   #"},
        {'J', "  ###    #    #    #    ##   # ### "}, {'K', "#   ##  # # #  ##   # #  #  # #   #"},
        {'L', "#    #    #    #    #    #    #####"}, {'M', "#   ### ### # ## # ##   ##   ##   #"},
        {'N', "#   ###  ## # ##  ###   ##   ##   #"}, {'P', "#### #   ##   ##### #    #    #    "},
        {'Q', " ### #   ##   ##   ## # ##  #  ## #"}, {'R', "#### #   ##   ##### # #  #  # #   #"},
        {'S', " #####    #     ###     #    ##### "}, {'T', "#####  #    #    #    #    #    #  "},
        {'U', "#   ##   ##   ##   ##   ##   # ### "}, {'V', "#   ##   ##   ##   ##   # # #   #  "},
        {'W', "#   ##   ##   ## # ## # ### ###   #"}, {'X', "#   ##   # # #   #   # # #   ##   #"},
        {'Y', "#   ##   # # #   #    #    #    #  "}, {'Z', "#####    #   #   #   #   #    #####"},
    };
    return g;
}
} // namespace

const char* VTStationArtwork::captchaAlphabet() {
    return "ABCDEFGHJKLMNPQRSTUVWXYZ";
}

std::string VTStationArtwork::cover(const std::string& aid, int hue, bool soundtrack, int size,
                                    std::string* contentType) {
    Random rnd(seedOf(aid));
    QImage image(size, size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;

    QLinearGradient sky(0, 0, 0, s);
    sky.setColorAt(0, QColor::fromHsv(hue % 360, 90, 245));
    sky.setColorAt(0.65, QColor::fromHsv((hue + 25) % 360, 150, 200));
    sky.setColorAt(1, QColor::fromHsv((hue + 50) % 360, 170, 110));
    p.fillRect(image.rect(), sky);

    // A sun or moon.
    const QPointF sun(s * rnd.between(0.25, 0.75), s * rnd.between(0.2, 0.4));
    QRadialGradient glow(sun, s * 0.3);
    glow.setColorAt(0, QColor(255, 250, 235, 230));
    glow.setColorAt(0.35, QColor(255, 245, 220, 120));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(sun, s * 0.3, s * 0.3);
    p.setBrush(QColor(255, 252, 240, 235));
    p.drawEllipse(sun, s * 0.075, s * 0.075);

    // Layers of hills (mountains on soundtracks), darker towards the front.
    const int layers = 4;
    for (int layer = 0; layer < layers; ++layer) {
        QPainterPath path;
        // Each layer starts 11% of the size lower than the one before and is painted over it, so
        // the loop must run back to front.
        const double base = s * (0.55 + 0.11 * layer);
        const double amp = s * (soundtrack ? 0.16 - 0.02 * layer : 0.05 + 0.01 * layer);
        const double freq = rnd.between(1.5, 3.5) * (soundtrack ? 1.6 : 1.0);
        const double phase = rnd.between(0, 6.28);
        path.moveTo(0, s);
        for (int x = 0; x <= 64; ++x) {
            const double fx = x / 64.0;
            double y = std::sin(fx * freq * 3.14159 + phase);
            // A triangle wave with the sine's range of -1 to 1: a fraction of 0 gives -1, 0.25
            // gives 0 and 0.5 gives 1.
            if (soundtrack)
                y = 1.0 - 2.0 * std::fabs(std::fmod(fx * freq + phase, 1.0) - 0.5) * 2.0; // peaks
            path.lineTo(fx * s, base - amp * y);
        }
        path.lineTo(s, s);
        path.closeSubpath();
        p.setBrush(QColor::fromHsv((hue + 200 + 12 * layer) % 360, 80 + 30 * layer, 170 - 32 * layer, 235));
        p.drawPath(path);
    }

    // A thin frame and a few stars.
    p.setBrush(QColor(255, 255, 255, 200));
    for (int i = 0; i < 9; ++i)
        p.drawEllipse(QPointF(s * rnd.unit(), s * rnd.between(0.02, 0.35)), s * 0.005, s * 0.005);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(255, 255, 255, 90), std::max(1.0, s * 0.01)));
    p.drawRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92));
    p.end();
    return encode(image, "JPEG", contentType);
}

std::string VTStationArtwork::avatar(const std::string& userId, int size, std::string* contentType) {
    Random rnd(seedOf(userId));
    QImage image(size, size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    // between() stays below 360, so the cast gives 0..359.
    const int hue = int(rnd.between(0, 360));
    p.fillRect(image.rect(), QColor::fromHsv(hue, 70, 235));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromHsv((hue + 180) % 360, 120, 150));
    p.drawEllipse(QPointF(s * 0.5, s * 0.38), s * 0.18, s * 0.18); // head
    p.drawEllipse(QPointF(s * 0.5, s * 1.02), s * 0.36, s * 0.36); // shoulders
    p.end();
    return encode(image, "JPEG", contentType);
}

std::string VTStationArtwork::captcha(const std::string& word, unsigned seed) {
    // Multiplying spreads neighbouring seeds apart: 1 gives 2654435768 and 2 wraps to 1013904233.
    Random rnd(seed * 2654435761u + 7u);
    QImage image(250, 40, QImage::Format_RGB32);
    image.fill(QColor(246, 244, 236));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 220; ++i) {
        p.setBrush(
            QColor(int(rnd.between(120, 220)), int(rnd.between(120, 220)), int(rnd.between(120, 220))));
        p.drawEllipse(QPointF(rnd.between(0, 250), rnd.between(0, 40)), 0.9, 0.9);
    }
    const double cell = 4.0;
    // Letters get 30 pixels each and the word is centred: six letters start at 35, eight at 5, and
    // nine would start at -10, outside the picture.
    const double startX = (250.0 - double(word.size()) * 30.0) / 2.0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = char(std::toupper(static_cast<unsigned char>(word[i])));
        auto it = glyphs().find(c);
        // A character without a glyph draws nothing, but still takes up its 30 pixels, since
        // positions follow i.
        if (it == glyphs().end())
            continue;
        // Saving and restoring per letter keeps shifts and turns from adding up.
        p.save();
        p.translate(startX + double(i) * 30.0 + 10.0 + rnd.between(-2, 2), 20.0 + rnd.between(-2, 2));
        p.rotate(rnd.between(-14, 14));
        p.setBrush(QColor::fromHsv(int(rnd.between(190, 260)), 160, int(rnd.between(70, 120))));
        // The half-size offsets put the glyph's centre at the origin, so it turns around its own
        // middle.
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (it->second[row * 5 + col] == '#')
                    p.drawRoundedRect(QRectF((col - 2.5) * cell, (row - 3.5) * cell, cell, cell), 1.0, 1.0);
        p.restore();
    }
    // Without this the curves would be filled as areas.
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 2; ++i) {
        p.setPen(QPen(QColor(90, 90, 130, 150), 1.2));
        QPainterPath line;
        line.moveTo(0, rnd.between(5, 35));
        line.cubicTo(80, rnd.between(0, 40), 170, rnd.between(0, 40), 250, rnd.between(5, 35));
        p.drawPath(line);
    }
    p.end();
    return encode(image, "PNG", nullptr);
}
