// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/roll.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bgx/commands.h"
#include "bgx/import_midi.h"
#include "bgx/musicxml.h"
#include "platform/machine/font.h"

namespace {

// The layout, in pixels.
constexpr int margin = 8;
constexpr int headerHeight = 24;
constexpr int labelWidth = 40;  // "O4C+"
constexpr int keyWidth = 24;    // the keys drawn beside their names
// Width of everything left of the time area: five 8-pixel characters for the name, the key, and a
// 4-pixel gap. Both the drawing's width and each row's left edge build on it, so they move
// together.
constexpr int sideWidth = labelWidth + keyWidth + 4;
constexpr int rowHeight = 14;   // one key
constexpr int topBand = 16;     // bar numbers and phrase marks
constexpr int bottomBand = 18;  // seconds
constexpr int systemGap = 12;
// Divides evenly into bars at both scales drawRoll uses: 48 quarters (12 bars) at 32 pixels a
// quarter, 96 quarters (24 bars) at 16, so a full row ends on a bar line.
constexpr int systemSpan = 1536;  // the longest row of time before the roll wraps
constexpr int keyboardKeys = 37;  // three octaves and the C above

// Indexed by the value of RollColour, so the order here must follow the enum. The same order
// becomes the PNG's palette, where the raster's bytes are these indices.
constexpr std::array<Rgb8, rollColours> palette = {{
    {0, 0, 0},        // background: the editor's screen
    {255, 255, 255},  // text, frames
    {28, 28, 28},     // the lanes of black keys
    {110, 110, 110},  // bar lines
    {48, 48, 48},     // second lines
    {90, 90, 90},     // rests
    {255, 0, 0},      // notes outside the keyboard: silent
    {255, 255, 0},    // phrase starts
    // The white keys as the editor shows them, C to B, and its black keys.
    {128, 128, 128},
    {0, 0, 170},
    {170, 0, 0},
    {170, 0, 170},
    {0, 170, 0},
    {0, 170, 170},
    {170, 170, 0},
    {128, 128, 128},
}};

// Semitone above C to the white key's place among the seven, or -1 for a black key.
constexpr std::array<int, 12> whiteIndex = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};

// Relies on keyC to keyB being consecutive in the enum. The double remainder keeps a negative key
// within 0 to 11: -1 gives 11, white key 6, keyB.
RollColour keyColour(int key) {
    const int within = ((key % 12) + 12) % 12;
    const int white = whiteIndex[static_cast<std::size_t>(within)];
    return white < 0 ? RollColour::blackKey
                     : static_cast<RollColour>(static_cast<int>(RollColour::keyC) + white);
}

bool isBlack(int key) {
    return whiteIndex[static_cast<std::size_t>(((key % 12) + 12) % 12)] < 0;
}

void box(RollDrawing& d, int x, int y, int w, int h, RollColour fill) {
    d.shapes.push_back({false, x, y, w, h, fill, false, RollColour::text, {}});
}

void framedBox(RollDrawing& d, int x, int y, int w, int h, RollColour fill, RollColour frame) {
    d.shapes.push_back({false, x, y, w, h, fill, true, frame, {}});
}

// The size is nominal, 8 pixels a character and 16 high. Neither rollSvg nor rollPng reads it for
// text; the PNG advances by each glyph's own width.
void text(RollDrawing& d, int x, int y, const std::string& t) {
    d.shapes.push_back({true, x, y, static_cast<int>(t.size()) * 8, 16, RollColour::text, false,
                        RollColour::text, t});
}

std::string minutesText(int64_t seconds) {
    char t[32];
    std::snprintf(t, sizeof t, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return t;
}

}  // namespace

Rgb8 rollRgb(RollColour colour) {
    return palette[static_cast<std::size_t>(colour)];
}

// Lays out the whole picture in one pass per row of time. Shapes are painted in the order they are
// added, so the background comes first, then lanes and keys, then the time grid, and the notes
// last, on top of all these.
RollDrawing drawRoll(const HeardMelody& melody, const RollSetup& setup) {
    // The keys: the keyboard's, and any other the melody sounds (C flat of its lowest C, C sharp
    // of its top C).
    int lowKey = setup.leftOctave * 12 + setup.keyShift;
    // Both ends are inclusive. With leftOctave 4 and keyShift 12 the keyboard spans keys 60 to 96,
    // 37 rows before the melody widens it.
    int highKey = lowKey + keyboardKeys - 1;
    for (const HeardNote& n : melody.notes)
        if (n.key >= 0) {
            lowKey = std::min(lowKey, n.key);
            highKey = std::max(highKey, n.key);
        }
    const int rows = highKey - lowKey + 1;

    // Tempo is quarters a minute: 120 gives 500 ms. A tempo of 0 counts as 60, which avoids
    // dividing by zero.
    const double quarterMs = 60000.0 / (melody.tempo == 0 ? 60 : melody.tempo);
    const double totalQuarters = static_cast<double>(melody.end) / quarterMs;
    // Short melodies get room for their shortest notes; long ones half of it, and wrap.
    const double quarterPx = totalQuarters <= 96 ? 32 : 16;
    // Rounded up, and at least one pixel, so an empty melody still gets one row with its keyboard.
    // One minute at tempo 120 is 120 quarters, past the limit of 96, so 16 pixels each: 1920
    // pixels, a full row and a second of 384.
    const auto totalPx =
        std::max<int64_t>(1, static_cast<int64_t>(totalQuarters * quarterPx + 0.999));
    const auto systems = static_cast<int>((totalPx + systemSpan - 1) / systemSpan);
    const int span = static_cast<int>(std::min<int64_t>(totalPx, systemSpan));
    const int keysHeight = rows * rowHeight;
    // One row of time: the bar numbers, the keys, the rest lane (as high as a key) and the
    // seconds. With 37 keys that is 16 + 518 + 14 + 18 = 566 pixels.
    const int systemHeight = topBand + keysHeight + rowHeight + bottomBand;

    RollDrawing d;
    d.width = std::max(margin * 2 + sideWidth + span + 32, 480);  // room for the last labels
    // The gap is counted after the last row too, where it serves as the bottom margin.
    d.height = margin + headerHeight + systems * (systemHeight + systemGap);
    box(d, 0, 0, d.width, d.height, RollColour::background);
    const auto rests = static_cast<std::size_t>(std::count_if(
        melody.notes.begin(), melody.notes.end(), [](const HeardNote& n) { return n.rest; }));
    // Silent notes, which have no key but are not rests, count as notes here.
    const std::size_t notes = melody.notes.size() - rests;
    char header[160];
    std::snprintf(header, sizeof header, "T%u  %zu note%s, %zu rest%s  %s", melody.tempo, notes,
                  notes == 1 ? "" : "s", rests, rests == 1 ? "" : "s",
                  clockText(melody.end).c_str());
    text(d, margin, margin, setup.title + "  " + header);

    // Measures from the start of the melody, not of the row; callers subtract the row's offset. At
    // tempo 120 and 32 pixels a quarter, 1000 ms is 64 pixels.
    const auto xOf = [&](double ms) { return ms / quarterMs * quarterPx; };
    const double barMs = 4 * quarterMs;
    const double secondsPx = xOf(1000);
    // Picks the closest marks that stay at least 40 pixels apart, room for a label such as "0:05",
    // with 30 seconds as the last resort. At 32 pixels a second, marks one second apart are too
    // close, so they come every 5 seconds, 160 pixels apart.
    const int secondsEvery = secondsPx >= 40        ? 1
                             : secondsPx * 5 >= 40  ? 5
                             : secondsPx * 10 >= 40 ? 10
                                                    : 30;

    for (int s = 0; s < systems; ++s) {
        const int top = margin + headerHeight + s * (systemHeight + systemGap);
        const int keysTop = top + topBand;
        const int restTop = keysTop + keysHeight;
        const int left = margin + sideWidth;
        // Pixels of time already shown by the rows above. Times are placed in this row by
        // subtracting it.
        const int64_t from = int64_t{s} * systemSpan;
        const int width = static_cast<int>(std::min<int64_t>(systemSpan, totalPx - from));
        // The lanes, the keyboard beside them and the names of the keys.
        for (int r = 0; r < rows; ++r) {
            // The highest key is the top lane, so pitch rises up the page; the notes below are
            // placed by the same rule.
            const int key = highKey - r;
            const int y = keysTop + r * rowHeight;
            if (isBlack(key))
                box(d, left, y, width, rowHeight, RollColour::blackKeyLane);
            // Black keys are drawn a third shorter, 16 pixels instead of 24, as on a real
            // keyboard.
            const int inset = isBlack(key) ? keyWidth / 3 : 0;
            framedBox(d, margin + labelWidth, y, keyWidth - inset, rowHeight, keyColour(key),
                      RollColour::text);
            // Taking the shift off again names the key by the melody's own octaves: key 60 with a
            // shift of 12 is 48 semitones above O0C. One pixel up centres the 16-pixel text on the
            // 14-pixel lane.
            text(d, margin, y - 1, pitchName(key - setup.keyShift));
        }
        framedBox(d, margin + labelWidth, restTop, keyWidth, rowHeight, RollColour::background,
                  RollColour::text);
        text(d, margin, restTop - 1, "rest");
        // Seconds and bars.
        const double startMs = static_cast<double>(from) / quarterPx * quarterMs;
        // startMs and endMs undo xOf for the row's two edges, so the loops below visit just the
        // marks near this row.
        const double endMs = static_cast<double>(from + width) / quarterPx * quarterMs;
        // Starts at the multiple of secondsEvery at or before the row's start. A second row
        // starting at 48 s with marks every 5 s begins at 45 s, which falls left of the row and is
        // skipped; 50 s is the first one drawn.
        for (auto second = static_cast<int64_t>(startMs / 1000 / secondsEvery) * secondsEvery;
             static_cast<double>(second) * 1000 <= endMs; second += secondsEvery) {
            const int x = left + static_cast<int>(xOf(static_cast<double>(second) * 1000)) -
                          static_cast<int>(from);
            if (x < left)
                continue;
            box(d, x, keysTop, 1, keysHeight + rowHeight + 4, RollColour::secondLine);
            text(d, x + 2, restTop + rowHeight + 1, minutesText(second));
        }
        // Bars are four quarters long whatever the music's metre. The bar is counted from 0 here
        // and from 1 in its label.
        for (auto bar = static_cast<int64_t>(startMs / barMs);
             static_cast<double>(bar) * barMs <= endMs; ++bar) {
            const int x = left + static_cast<int>(xOf(static_cast<double>(bar) * barMs)) -
                          static_cast<int>(from);
            if (x < left || x > left + width)
                continue;
            box(d, x, keysTop - 4, 1, keysHeight + 4, RollColour::barLine);
            text(d, x + 2, top - 1, std::to_string(bar + 1));
        }
        // Phrase starts, the notes and the rests.
        for (const HeardNote& n : melody.notes) {
            // Relative to this row, so it is negative for a note that began in the row above.
            const double x0 = xOf(static_cast<double>(n.start)) - static_cast<double>(from);
            const double x1 =
                xOf(static_cast<double>(n.start + n.duration)) - static_cast<double>(from);
            // Each row goes through all the notes. One that crosses a wrap is drawn in both rows,
            // cut at the edge: pixels 1520 to 1552 give 16 pixels at the end of the first row and
            // 16 at the start of the second.
            if (x1 < 0 || x0 >= width)
                continue;
            const int a = left + std::max(0, static_cast<int>(x0));
            // Keeps very short notes visible: from 10.2 to 10.9 both ends truncate to 10, and the
            // second is moved to 12.
            const int b =
                left + std::min(width, std::max(static_cast<int>(x1), static_cast<int>(x0) + 2));
            // Only in the row where the note begins; its continuation after a wrap gets no phrase
            // mark.
            if (n.phraseStart && x0 >= 0) {
                box(d, a, keysTop - 4, 1, keysHeight + rowHeight + 4, RollColour::phrase);
                box(d, a, keysTop - 6, 5, 5, RollColour::phrase);
            }
            // A key of 0 or more sounds and has a lane, since the range was widened to hold it.
            // Without a key, the rest flag separates a grey rest from a silent note, outlined in
            // red in the same lane.
            if (n.key >= 0)
                framedBox(d, a, keysTop + (highKey - n.key) * rowHeight + 1, std::max(2, b - a),
                          rowHeight - 2, keyColour(n.key), RollColour::text);
            else if (n.rest)
                box(d, a, restTop + 3, std::max(2, b - a), rowHeight - 6, RollColour::rest);
            else
                framedBox(d, a, restTop + 3, std::max(2, b - a), rowHeight - 6,
                          RollColour::background, RollColour::silent);
        }
    }
    return d;
}

std::string rollSvg(const RollDrawing& drawing) {
    const auto colour = [](RollColour c) {
        const Rgb8 rgb = rollRgb(c);
        char t[8];
        std::snprintf(t, sizeof t, "#%02x%02x%02x", rgb.r, rgb.g, rgb.b);
        return std::string(t);
    };
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
        "width=\"" +
        std::to_string(drawing.width) + "\" height=\"" + std::to_string(drawing.height) +
        "\" viewBox=\"0 0 " + std::to_string(drawing.width) + " " + std::to_string(drawing.height) +
        "\" font-family=\"monospace\" font-size=\"13\">\n";
    for (const RollShape& s : drawing.shapes) {
        if (s.isText) {
            // SVG places text by its baseline while the shape holds its top, hence the 13 pixels.
            // The title comes from a file name and may hold characters that markup reserves, such
            // as & or <, so the text goes through xmlText.
            out += "<text x=\"" + std::to_string(s.x) + "\" y=\"" + std::to_string(s.y + 13) +
                   "\" fill=\"" + colour(s.fill) + "\">" + xmlText(s.text) + "</text>\n";
            continue;
        }
        out += "<rect x=\"" + std::to_string(s.x) + "\" y=\"" + std::to_string(s.y) +
               "\" width=\"" + std::to_string(s.width) + "\" height=\"" + std::to_string(s.height) +
               "\" fill=\"" + colour(s.fill) + "\"";
        if (s.framed)
            out += " stroke=\"" + colour(s.frame) + "\" stroke-width=\"1\"";
        out += "/>\n";
    }
    out += "</svg>\n";
    return out;
}

namespace {

// One byte a pixel, row after row from the top. The bytes are RollColour values, so rows can be
// handed to libpng unchanged as 8-bit palette indices.
struct Raster {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // colour indices
};

// Clips to the picture: x = -3 with w = 5 fills columns 0 and 1. A box whose clipped width is
// negative fills nothing.
void fill(Raster& r, int x, int y, int w, int h, RollColour c) {
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(r.width, x + w), y1 = std::min(r.height, y + h);
    for (int row = y0; row < y1; ++row)
        std::fill_n(r.pixels.begin() + static_cast<std::ptrdiff_t>(row) * r.width + x0,
                    std::max(0, x1 - x0), static_cast<uint8_t>(c));
}

// Each glyph row keeps its leftmost pixel in bit 15. Pixels are tested against the edges one by
// one, so a title too long for the picture is cut off. A character without a glyph leaves an
// 8-pixel gap.
void glyphs(Raster& r, int x, int y, const std::string& t, RollColour c) {
    for (char ch : t) {
        const Glyph* g = glyphFor(static_cast<unsigned char>(ch));
        if (g != nullptr)
            for (int row = 0; row < 16; ++row)
                for (int col = 0; col < g->width; ++col)
                    if ((g->rows[static_cast<std::size_t>(row)] >> (15 - col) & 1) != 0 &&
                        x + col >= 0 && x + col < r.width && y + row >= 0 && y + row < r.height)
                        r.pixels[static_cast<std::size_t>(y + row) *
                                     static_cast<std::size_t>(r.width) +
                                 static_cast<std::size_t>(x + col)] = static_cast<uint8_t>(c);
        x += g != nullptr ? g->width : 8;
    }
}

extern "C" void appendPng(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), size);
}
// Nothing to flush for a string, but libpng needs the function: given none, it would use its own,
// which expects a FILE.
extern "C" void flushPng(png_structp) {}

}  // namespace

bool rollPng(const RollDrawing& drawing, std::string& out, std::string& reason) {
    // Painted in full before setjmp is called. A long jump does not run destructors, so objects
    // that own memory, like this one, must exist before that point.
    Raster r;
    r.width = drawing.width;
    r.height = drawing.height;
    r.pixels.assign(static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height), 0);
    for (const RollShape& s : drawing.shapes) {
        if (s.isText) {
            glyphs(r, s.x, s.y, s.text, s.fill);
            continue;
        }
        if (s.framed) {
            // The frame is the full box with a smaller one painted over it. A note only 2 pixels
            // wide leaves no inside and shows as frame colour alone.
            fill(r, s.x, s.y, s.width, s.height, s.frame);
            fill(r, s.x + 1, s.y + 1, s.width - 2, s.height - 2, s.fill);
        } else {
            fill(r, s.x, s.y, s.width, s.height, s.fill);
        }
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Also true when png itself is null, so one test covers both allocations.
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        reason = "no memory for the PNG";
        return false;
    }
    // libpng reports its errors by a long jump back here.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        reason = "the PNG could not be made";
        return false;
    }
    out.clear();
    png_set_write_fn(png, &out, appendPng, flushPng);
    png_set_IHDR(png, info, static_cast<png_uint_32>(r.width), static_cast<png_uint_32>(r.height),
                 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::array<png_color, rollColours> colours{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = {palette[i].r, palette[i].g, palette[i].b};
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_write_info(png, info);
    for (int y = 0; y < r.height; ++y)
        png_write_row(
            png, r.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(r.width));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

namespace {

bool endsWithSvg(const std::string& name) {
    if (name.size() < 4)
        return false;
    std::string end = name.substr(name.size() - 4);
    // tolower is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".svg";
}

// The tallest PNG drawn: some hours of music in rows.
constexpr int64_t largestPngPixels = int64_t{1} << 28;

}  // namespace

// Makes the complete picture in memory before opening the output, so a melody that cannot be read
// or drawn creates no output. Returns 0, or 1 after reporting the error.
int runRoll(const BgxArguments& arguments) {
    std::string reason;
    HeardMelody melody;
    if (!readHeardMelody(arguments.input, arguments.settings, melody, reason)) {
        reportError(arguments.name + ": " + reason);
        return 1;
    }
    RollSetup setup;
    const std::size_t slash = arguments.name.find_last_of('/');
    setup.title = slash == std::string::npos ? arguments.name : arguments.name.substr(slash + 1);
    // Shape text is ASCII. The replacement goes byte by byte, so one accented letter in UTF-8
    // becomes two question marks.
    for (char& c : setup.title)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    setup.leftOctave = arguments.settings.leftOctave;
    setup.keyShift = keyShiftOf(arguments.settings.baseFrequency);
    const RollDrawing drawing = drawRoll(melody, setup);
    // The name also chooses the format: .svg in any case gives SVG, anything else, standard
    // output's "-" included, gives PNG.
    const std::string name =
        arguments.output.empty() ? replaceExtension(arguments.input, ".png") : arguments.output;
    std::string bytes;
    if (endsWithSvg(name)) {
        bytes = rollSvg(drawing);
    } else {
        // Multiplied in 64 bits, as the product can exceed an int. The raster takes a byte a
        // pixel, so the limit is 256 MiB: at the full width of 1652 pixels, about 162,000 pixels
        // of height, or some 281 rows of 37 keys.
        if (int64_t{drawing.width} * drawing.height > largestPngPixels) {
            reportError(arguments.name + ": too long for one PNG (" +
                        std::to_string(drawing.height) + " pixels tall); draw it as .svg");
            return 1;
        }
        const char* chosen = std::getenv("TONVERA_FONT");
        const std::string font =
            chosen != nullptr && *chosen != '\0' ? chosen : TONVERA_FONT_DEFAULT;
        std::string error;
        // A missing font is reported but does not end the command. SVG output needs no font here,
        // since its viewer draws the text.
        if (!fontLoaded() && !loadFont(font, error))
            reportError(error + "; the roll is drawn without text");
        if (!rollPng(drawing, bytes, reason)) {
            reportError(name + ": " + reason);
            return 1;
        }
    }
    OutputFile out;
    if (!openOutputOf(out, arguments, ".png")) {
        reportError(outputMessage(out));
        return 1;
    }
    writeOutput(out, bytes);
    if (!closeOutput(out)) {
        reportError(outputMessage(out));
        return 1;
    }
    return 0;
}
