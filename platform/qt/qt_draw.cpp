// Rasterising lines, shapes and text into the program's images with QPainter,
// and writing images to files: BMP, JPEG and PNG through Qt, TIFF through
// libtiff, GIF through giflib.
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygon>
#include <QString>

#include <gif_lib.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "platform/qt/qt_internal.h"

namespace {

// Lines, shapes and text go straight into a Draw_Context's pixel buffer, and the same buffer is
// encoded to files. Each drawing call wraps the buffer in a QImage without copying and opens its
// own QPainter, so tools are set afresh from the context every time; fonts are kept in a cache
// between calls. Pixels are 32 bits with red in bits 16 to 23, green in 8 to 15 and blue in 0 to
// 7, in rows without padding, and the TIFF and GIF writers rely on that layout too.
// Fill_Qt_Draw_Entries hands the functions to the back end's table.
QColor Q_Colour(Colour c) { return QColor(Red_Of(c), Green_Of(c), Blue_Of(c)); }

// The image does not own the pixels: the buffer must stay in place for as long as the image or a
// painter on it exists.
QImage Wrap(Draw_Context* dc)
{
    return QImage(reinterpret_cast<uchar*>(dc->image.pixels), dc->image.width, dc->image.height,
                  dc->image.width * 4, QImage::Format_RGB32);
}

// For reading only. Qt treats an image over const data as read-only and would copy the pixels
// before painting, so drawing on it would not reach the context.
QImage Wrap_Const(const Draw_Context* dc)
{
    return QImage(reinterpret_cast<const uchar*>(dc->image.pixels), dc->image.width,
                  dc->image.height, dc->image.width * 4, QImage::Format_RGB32);
}

bool Is_Symbol_Face(const Draw_Object* font) { return std::strcmp(font->face, "Symbol") == 0; }

// The family that stands in for a face: "Arial" is Liberation Sans; the
// Symbol face is drawn with a font that has the Greek letters (its letters
// are mapped to them, see Symbol_Text).
QString Family_Of(const Draw_Object* font)
{
    if (Is_Symbol_Face(font))
        return QStringLiteral("DejaVu Sans");
    // The fixed pitch flag picks the family only for an empty face or Arial; another name goes to
    // Qt as it is.
    if (!font->face[0] || std::strcmp(font->face, "Arial") == 0)
        return font->fixed_pitch ? QStringLiteral("Liberation Mono") : QStringLiteral("Liberation Sans");
    return QString::fromLatin1(font->face);
}

// The font for a description: a positive height is the cell height (ascent
// plus descent), a negative one the character (em) height.
QFont Q_Font(const Draw_Object* font)
{
    using Key = std::tuple<std::string, int, int, int>;
    static std::map<Key, QFont> cache;
    // The key has to hold every field the result depends on; a new one used below must be added
    // here, or two different fonts would share an entry. The two flags are packed together: italic
    // and fixed pitch give 3, italic alone 2.
    Key key{font->face, font->height, font->weight, font->italic * 2 + font->fixed_pitch};
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    QFont f(Family_Of(font));
    // Text pixels take exactly the text colour, with no blended shades at the edges.
    f.setStyleStrategy(QFont::NoAntialias);
    f.setItalic(font->italic != 0);
    int weight = font->weight <= 0 ? FONT_NORMAL : font->weight;
    f.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 100, 900)));
    if (font->fixed_pitch)
        f.setFixedPitch(true);
    // A height of 0 stands for a cell of 16 pixels.
    int h = font->height == 0 ? 16 : font->height;
    if (h > 0) {
        // Qt sets sizes by em height, so the cell height is measured at 100 pixels and scaled. If
        // the probe's cell is 115, a height of 16 gives 16 * 100 / 115 = 13.9, rounded to 14. A
        // cell of 0 is replaced by 100 to avoid dividing by zero.
        QFont probe = f;
        probe.setPixelSize(100);
        QFontMetrics fm(probe);
        double cell = fm.ascent() + fm.descent();
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(h * 100.0 / (cell > 0 ? cell : 100.0)))));
    } else {
        f.setPixelSize(std::max(1, -h));
    }
    cache.emplace(key, f);
    return f;
}

}  // namespace

// Lets the dialog code give its widgets the same font that the measuring functions here use.
QFont Qt_Font_Of(const Draw_Object* font) { return Q_Font(font); }

namespace {

// Letters of the Symbol face are Greek letters.
QString Symbol_Text(const QString& text)
{
    // Both tables are indexed by the letter's distance from "a" or "A" and follow the Symbol
    // face's order, not the Greek alphabet: "c" gives chi and "g" gives gamma. Other characters
    // are left as they are.
    static const char16_t lower[26] = {u'α', u'β', u'χ', u'δ', u'ε', u'φ', u'γ', u'η', u'ι', u'ϕ',
                                       u'κ', u'λ', u'μ', u'ν', u'ο', u'π', u'θ', u'ρ', u'σ', u'τ',
                                       u'υ', u'ϖ', u'ω', u'ξ', u'ψ', u'ζ'};
    static const char16_t upper[26] = {u'Α', u'Β', u'Χ', u'Δ', u'Ε', u'Φ', u'Γ', u'Η', u'Ι', u'ϑ',
                                       u'Κ', u'Λ', u'Μ', u'Ν', u'Ο', u'Π', u'Θ', u'Ρ', u'Σ', u'Τ',
                                       u'Υ', u'ς', u'Ω', u'Ξ', u'Ψ', u'Ζ'};
    QString out = text;
    for (QChar& c : out) {
        char16_t u = c.unicode();
        if (u >= 'a' && u <= 'z')
            c = QChar(lower[u - 'a']);
        else if (u >= 'A' && u <= 'Z')
            c = QChar(upper[u - 'A']);
    }
    return out;
}

QString Text_Of(const Draw_Object* font, const char* text, int length)
{
    // Text is tried as UTF-8 first. A replacement character shows that the bytes were not valid,
    // and the whole text is then read as Latin-1: a lone byte 0xE9 becomes an e with an acute
    // accent.
    QString s = QString::fromUtf8(text, length);
    if (s.contains(QChar(0xFFFD)))
        s = QString::fromLatin1(text, length);
    return Is_Symbol_Face(font) ? Symbol_Text(s) : s;
}

void Set_Tools(QPainter& p, const Draw_Context* dc)
{
    if (dc->pen.null_object || dc->pen.style == PEN_NULL) {
        p.setPen(Qt::NoPen);
    } else {
        Qt::PenStyle style = Qt::SolidLine;
        switch (dc->pen.style) {
        case PEN_DASH: style = Qt::DashLine; break;
        case PEN_DOT: style = Qt::DotLine; break;
        case PEN_DASHDOT: style = Qt::DashDotLine; break;
        case PEN_DASHDOTDOT: style = Qt::DashDotDotLine; break;
        default: break;
        }
        // Widths of 0 and 1 both become Qt's cosmetic pen, which is one pixel wide.
        QPen pen(Q_Colour(dc->pen.colour), dc->pen.width > 1 ? dc->pen.width : 0, style);
        pen.setCapStyle(dc->pen.width > 1 ? Qt::RoundCap : Qt::FlatCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
    }
    if (dc->brush.null_object)
        p.setBrush(Qt::NoBrush);
    else
        p.setBrush(QBrush(Q_Colour(dc->brush.colour)));
    // Without smoothing, pixels take exactly the pen or brush colour.
    p.setRenderHint(QPainter::Antialiasing, false);
}

int Qt_Draw_Lines(Draw_Context* dc, const Draw_Point* points, int count)
{
    if (dc->pen.null_object)
        return 0;
    QImage img = Wrap(dc);
    QPainter p(&img);
    Set_Tools(p, dc);
    QPolygon poly;
    for (int i = 0; i < count; ++i)
        poly << QPoint(points[i].x, points[i].y);
    p.drawPolyline(poly);
    return 0;
}

// A polygon uses all count points. The other shapes use just the first two, as opposite corners in
// either order, so at least two must be given.
int Qt_Draw_Shape(Draw_Context* dc, int shape, const Draw_Point* points, int count)
{
    QImage img = Wrap(dc);
    QPainter p(&img);
    Set_Tools(p, dc);
    if (shape == SHAPE_POLYGON) {
        QPolygon poly;
        for (int i = 0; i < count; ++i)
            poly << QPoint(points[i].x, points[i].y);
        p.drawPolygon(poly, dc->fill_mode == FILL_WINDING ? Qt::WindingFill : Qt::OddEvenFill);
        return 0;
    }
    int l = std::min(points[0].x, points[1].x), r = std::max(points[0].x, points[1].x);
    int t = std::min(points[0].y, points[1].y), b = std::max(points[0].y, points[1].y);
    // A figure with no width or no height draws nothing.
    if (r - l < 1 || b - t < 1)
        return 0;
    // The figure covers left..right-1 and top..bottom-1, its outline included.
    QRect inner(l, t, r - l - 1, b - t - 1);
    if (shape == SHAPE_RECTANGLE) {
        // The fill is separate from the outline so that it covers the full area even without a
        // pen. For corners (10,10) and (20,20) it covers 10 to 19; the outline's rectangle is 9
        // wide, and the pen carries it to 19 as well.
        if (!dc->brush.null_object)
            p.fillRect(QRect(l, t, r - l, b - t), Q_Colour(dc->brush.colour));
        p.setBrush(Qt::NoBrush);
        if (!dc->pen.null_object)
            p.drawRect(inner);
    } else {
        p.drawEllipse(inner);
    }
    return 0;
}

// Uses the same font, decoding and advance width as Qt_Draw_Text, so a measured text takes the
// same space when drawn.
int Qt_Measure_Text(const Draw_Object* font, const char* text, int length, Text_Size* size)
{
    QFont f = Q_Font(font);
    QFontMetrics fm(f);
    size->width = fm.horizontalAdvance(Text_Of(font, text, length));
    size->height = fm.ascent() + fm.descent();
    return 0;
}

int Qt_Font_Metrics(const Draw_Object* font, Text_Metrics* m)
{
    QFont f = Q_Font(font);
    QFontMetrics fm(f);
    m->ascent = fm.ascent();
    m->descent = fm.descent();
    m->height = fm.ascent() + fm.descent();
    // The part of the cell that exceeds the em height, held at 0 for fonts whose cell is smaller.
    m->internal_leading = std::max(0, m->height - f.pixelSize());
    // The average width over the alphabet, as dialog units are measured.
    m->ave_char_width = (fm.horizontalAdvance(
                             QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) + 26) / 52;
    m->max_char_width = fm.maxWidth();
    return 0;
}

// The reference point is turned into the top left corner of the text's box by the alignment flags;
// the background and the text are then placed from that corner.
int Qt_Draw_Text(Draw_Context* dc, int x, int y, const char* text, int length)
{
    QFont f = Q_Font(&dc->font);
    QFontMetrics fm(f);
    QString s = Text_Of(&dc->font, text, length);
    int w = fm.horizontalAdvance(s);
    int h = fm.ascent() + fm.descent();
    if (dc->text_align & ALIGN_UPDATE_POSITION) {
        x = dc->pos_x;
        y = dc->pos_y;
    }
    // The centre test compares the whole mask and comes before the right test, so a centre value
    // that contains the right bit is not mistaken for it. For a text 50 wide at x 100, left
    // becomes 75 when centred and 50 when right-aligned.
    int left = x;
    if ((dc->text_align & ALIGN_CENTER) == ALIGN_CENTER)
        left = x - w / 2;
    else if (dc->text_align & ALIGN_RIGHT)
        left = x - w;
    // Baseline is tested before bottom in the same way.
    int top = y;
    if ((dc->text_align & ALIGN_BASELINE) == ALIGN_BASELINE)
        top = y - fm.ascent();
    else if (dc->text_align & ALIGN_BOTTOM)
        top = y - h;
    QImage img = Wrap(dc);
    QPainter p(&img);
    if (dc->bk_mode == BK_OPAQUE)
        p.fillRect(QRect(left, top, w, h), Q_Colour(dc->bk_colour));
    p.setFont(f);
    p.setPen(Q_Colour(dc->text_colour));
    // Qt places text by its baseline, so the ascent is added to the top of the box.
    p.drawText(left, top + fm.ascent(), s);
    // Moves the current position past the text, so the next call continues the line. Only x
    // changes.
    if (dc->text_align & ALIGN_UPDATE_POSITION)
        dc->pos_x += w;
    return 0;
}

int Save_Tiff(const Draw_Context* dc, const char* path)
{
    TIFF* tif = TIFFOpen(path, "w");
    if (!tif)
        return 1;
    const int w = dc->image.width, h = dc->image.height;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // The library picks the strip size from the width and sample fields, so this comes after they
    // are set.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    int rc = 0;
    for (int y = 0; y < h && rc == 0; ++y) {
        const uint32_t* src = dc->image.pixels + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            // Takes the pixel apart into bytes in the order red, green, blue: 0xFF8040 gives FF,
            // 80, 40.
            row[3 * x] = static_cast<unsigned char>((src[x] >> 16) & 0xFF);
            row[3 * x + 1] = static_cast<unsigned char>((src[x] >> 8) & 0xFF);
            row[3 * x + 2] = static_cast<unsigned char>(src[x] & 0xFF);
        }
        // The first failed row ends the loop, and the file is still closed below.
        if (TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) < 0)
            rc = 1;
    }
    TIFFClose(tif);
    return rc;
}

// GIF holds at most 256 colours: an image with no more keeps its colours
// exactly; one with more is reduced to a fixed palette of 8 reds, 8 greens
// and 4 blues.
int Save_Gif(const Draw_Context* dc, const char* path)
{
    const int w = dc->image.width, h = dc->image.height;
    const size_t n = static_cast<size_t>(w) * h;
    std::vector<GifPixelType> index(n);
    std::vector<GifColorType> palette;
    std::unordered_map<uint32_t, int> seen;
    bool exact = true;
    // Colours get their index in order of first appearance. The pass stops at the 257th colour,
    // and the second pass below then writes the whole index again.
    for (size_t i = 0; i < n && exact; ++i) {
        // The top byte is dropped, so pixels that differ only there count as one colour.
        uint32_t p = dc->image.pixels[i] & 0xFFFFFF;
        auto it = seen.find(p);
        if (it == seen.end()) {
            if (seen.size() == 256) {
                exact = false;
                break;
            }
            it = seen.emplace(p, static_cast<int>(palette.size())).first;
            palette.push_back(GifColorType{static_cast<GifByteType>(p >> 16),
                                           static_cast<GifByteType>((p >> 8) & 0xFF),
                                           static_cast<GifByteType>(p & 0xFF)});
        }
        index[i] = static_cast<GifPixelType>(it->second);
    }
    if (!exact) {
        palette.clear();
        // The index is the colour itself, with red in the top three bits, green in the next three
        // and blue in the last two: 224 is pure red.
        for (int i = 0; i < 256; ++i)
            palette.push_back(GifColorType{static_cast<GifByteType>(((i >> 5) & 7) * 255 / 7),
                                           static_cast<GifByteType>(((i >> 2) & 7) * 255 / 7),
                                           static_cast<GifByteType>((i & 3) * 255 / 3)});
        for (size_t i = 0; i < n; ++i) {
            uint32_t p = dc->image.pixels[i];
            // Adding 127 rounds to the nearest level. A grey of 200 gives red 5, green 5 and blue
            // 2, so the index is 160 + 20 + 2 = 182.
            int r = static_cast<int>(((p >> 16) & 0xFF) * 7 + 127) / 255;
            int g = static_cast<int>(((p >> 8) & 0xFF) * 7 + 127) / 255;
            int b = static_cast<int>((p & 0xFF) * 3 + 127) / 255;
            index[i] = static_cast<GifPixelType>((r << 5) | (g << 2) | b);
        }
    }
    // A GIF colour table has a power of two as its size: 5 colours need a table of 8, and the
    // spare entries are filled with black.
    int size = 2;
    while (size < static_cast<int>(palette.size()))
        size *= 2;
    palette.resize(static_cast<size_t>(size), GifColorType{0, 0, 0});
    int error = 0;
    GifFileType* gif = EGifOpenFileName(path, false, &error);
    if (!gif)
        return 1;
    ColorMapObject* map = GifMakeMapObject(size, palette.data());
    int rc = 0;
    // The library expects this order: the screen with its colour table, the image's frame, then
    // the rows from top to bottom.
    if (!map || EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_ERROR ||
        EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_ERROR)
        rc = 1;
    for (int y = 0; y < h && rc == 0; ++y)
        if (EGifPutLine(gif, index.data() + static_cast<size_t>(y) * w, w) == GIF_ERROR)
            rc = 1;
    // The library made its own copy of the table, so this one is freed on success and failure
    // alike.
    if (map)
        GifFreeMapObject(map);
    // Reached after a failed write too, so the file is closed either way; a failure while closing
    // also counts.
    if (EGifCloseFile(gif, &error) == GIF_ERROR)
        rc = 1;
    return rc;
}

// Returns 0 on success and 1 on failure or for an unknown format. Qt gets the path decoded from
// UTF-8, while the TIFF and GIF writers pass its bytes on unchanged.
int Qt_Save_Image(const Draw_Context* dc, const char* path, int format)
{
    switch (format) {
    case IMAGE_BMP: return Wrap_Const(dc).save(QString::fromUtf8(path), "BMP") ? 0 : 1;
    case IMAGE_JPEG: return Wrap_Const(dc).save(QString::fromUtf8(path), "JPG", 75) ? 0 : 1;
    case IMAGE_PNG: return Wrap_Const(dc).save(QString::fromUtf8(path), "PNG") ? 0 : 1;
    case IMAGE_TIFF: return Save_Tiff(dc, path);
    case IMAGE_GIF: return Save_Gif(dc, path);
    default: return 1;
    }
}

}  // namespace

// Sets the drawing entries only; Make_Backend calls this first and adds the window and dialog
// ones.
void Fill_Qt_Draw_Entries(Platform_Backend* b)
{
    b->draw_lines = Qt_Draw_Lines;
    b->draw_shape = Qt_Draw_Shape;
    b->draw_text = Qt_Draw_Text;
    b->measure_text = Qt_Measure_Text;
    b->font_metrics = Qt_Font_Metrics;
    b->save_image = Qt_Save_Image;
}
