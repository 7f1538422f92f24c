// Screen images written in the five formats and read back by each format's
// own library.
#include <gtest/gtest.h>

#include <QImage>
#include <gif_lib.h>
#include <tiffio.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/draw.h"
#include "platform/qt/qt_platform.h"

namespace {

// Four quadrants of red, green, blue and white.
Draw_Context* Make_Picture()
{
    // The caller owns the returned context and must release it with Delete_Image_Context.
    Draw_Context* dc = Create_Image_Context(64, 48);
    const Colour colours[4] = {Rgb(255, 0, 0), Rgb(0, 255, 0), Rgb(0, 0, 255), Rgb(255, 255, 255)};
    for (int q = 0; q < 4; ++q) {
        Draw_Object* b = Create_Solid_Brush(colours[q]);
        // q % 2 picks the column and q / 2 the row, so q = 1 gives the top right quadrant and q =
        // 3 the rectangle 32, 24, 64, 48. Right and bottom are exclusive, so neighbouring
        // quadrants share no pixel.
        Draw_Rect r{(q % 2) * 32, (q / 2) * 24, (q % 2) * 32 + 32, (q / 2) * 24 + 24};
        Fill_Rect(dc, &r, b);
        Delete_Object(b);
    }
    return dc;
}

struct Rgb_Sample {
    int x, y, r, g, b;
};
// One point per quadrant, at least six pixels from any colour edge, where lossy compression would
// mix neighbouring colours.
const Rgb_Sample samples[] = {{8, 6, 255, 0, 0}, {40, 6, 0, 255, 0}, {8, 30, 0, 0, 255}, {40, 30, 255, 255, 255}};

std::string Temp_Path(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::string("quorvel_img_") + name)).string();
}

// The same context is saved in one format after another, and decoding by an independent reader
// shows that the files are valid outside the program too.
TEST(Image_Files, FiveFormatsDecodeToThePicture)
{
    Start_Qt_Platform(0, nullptr);
    Draw_Context* dc = Make_Picture();
    struct Case {
        int format;
        const char* name;
        const char* qt_format;   // decoded by Qt's own readers
        int tolerance;           // JPEG is lossy
    };
    const Case cases[] = {{IMAGE_BMP, "a.bmp", "BMP", 0}, {IMAGE_JPEG, "a.jpg", "JPG", 24}, {IMAGE_PNG, "a.png", "PNG", 0}};
    for (const Case& c : cases) {
        std::string path = Temp_Path(c.name);
        ASSERT_EQ(Save_Image_File(dc, path.c_str(), c.format), 0) << c.name;
        QImage img(QString::fromStdString(path), c.qt_format);
        // Qt gives a null image when decoding fails, so this must hold before any pixel is read.
        ASSERT_FALSE(img.isNull()) << c.name;
        EXPECT_EQ(img.width(), 64);
        EXPECT_EQ(img.height(), 48);
        for (const Rgb_Sample& s : samples) {
            QColor px = img.pixelColor(s.x, s.y);
            EXPECT_NEAR(px.red(), s.r, c.tolerance) << c.name;
            EXPECT_NEAR(px.green(), s.g, c.tolerance) << c.name;
            EXPECT_NEAR(px.blue(), s.b, c.tolerance) << c.name;
        }
        std::remove(path.c_str());
    }

    // TIFF through libtiff.
    std::string tiff_path = Temp_Path("a.tif");
    ASSERT_EQ(Save_Image_File(dc, tiff_path.c_str(), IMAGE_TIFF), 0);
    TIFF* tif = TIFFOpen(tiff_path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // TIFFGetField writes through untyped variadic pointers, so these must be exactly 32 bits wide
    // for the width and length tags.
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    ASSERT_EQ(w, 64u);
    ASSERT_EQ(h, 48u);
    std::vector<uint32_t> raster(w * h);
    // The top left orientation makes row 0 the top of the picture. The plain libtiff call starts
    // at the bottom, which would exchange red with blue and green with white in the samples.
    ASSERT_EQ(TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0), 1);
    TIFFClose(tif);
    for (const Rgb_Sample& s : samples) {
        // Pixels lie row by row: sample (40, 30) is element 30 * 64 + 40 = 1960.
        uint32_t p = raster[static_cast<size_t>(s.y) * w + s.x];
        EXPECT_EQ(static_cast<int>(TIFFGetR(p)), s.r);
        EXPECT_EQ(static_cast<int>(TIFFGetG(p)), s.g);
        EXPECT_EQ(static_cast<int>(TIFFGetB(p)), s.b);
    }
    std::remove(tiff_path.c_str());

    // GIF through giflib: four colours are kept exactly.
    std::string gif_path = Temp_Path("a.gif");
    ASSERT_EQ(Save_Image_File(dc, gif_path.c_str(), IMAGE_GIF), 0);
    int error = 0;
    GifFileType* gif = DGifOpenFileName(gif_path.c_str(), &error);
    ASSERT_NE(gif, nullptr);
    // Opening reads just the header; the slurp loads the image records, so ImageCount and
    // SavedImages mean nothing before it.
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_EQ(gif->ImageCount, 1);
    EXPECT_EQ(gif->SWidth, 64);
    EXPECT_EQ(gif->SHeight, 48);
    const SavedImage& image = gif->SavedImages[0];
    // A GIF image's own colour map takes precedence over the file's global one, and either may be
    // absent.
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    ASSERT_NE(map, nullptr);
    EXPECT_LE(map->ColorCount, 256);
    for (const Rgb_Sample& s : samples) {
        // RasterBits holds palette indexes, not colours, so the colour takes a second lookup in
        // the map.
        const GifColorType& c = map->Colors[image.RasterBits[s.y * 64 + s.x]];
        EXPECT_EQ(c.Red, s.r);
        EXPECT_EQ(c.Green, s.g);
        EXPECT_EQ(c.Blue, s.b);
    }
    // Closing frees the saved images and colour maps, so image and map must not be used after
    // this.
    DGifCloseFile(gif, &error);
    std::remove(gif_path.c_str());
    Delete_Image_Context(dc);
}

TEST(Image_Files, GifOfManyColoursStaysWithin256)
{
    Start_Qt_Platform(0, nullptr);
    Draw_Context* dc = Create_Image_Context(64, 64);
    // Red depends on x alone and green on y alone, so no two pixels share a colour and the writer
    // has to reduce the palette.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            Set_Pixel(dc, x, y, Rgb(x * 4, y * 4, (x + y) * 2));   // 4096 colours
    std::string path = Temp_Path("many.gif");
    ASSERT_EQ(Save_Image_File(dc, path.c_str(), IMAGE_GIF), 0);
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    const ColorMapObject* map = gif->SavedImages[0].ImageDesc.ColorMap ? gif->SavedImages[0].ImageDesc.ColorMap
                                                                       : gif->SColorMap;
    EXPECT_LE(map->ColorCount, 256);
    // The reduced colours stay near the originals.
    const GifColorType& c = map->Colors[gif->SavedImages[0].RasterBits[40 * 64 + 20]];
    // The pixel at x = 20, y = 40 was set to red 20 * 4 = 80, green 40 * 4 = 160 and blue (20 +
    // 40) * 2 = 120.
    EXPECT_NEAR(c.Red, 80, 20);
    EXPECT_NEAR(c.Green, 160, 20);
    EXPECT_NEAR(c.Blue, 120, 45);
    DGifCloseFile(gif, &error);
    std::remove(path.c_str());
    // A file that cannot be created must be reported through a non-zero result.
    EXPECT_NE(Save_Image_File(dc, "/nonexistent-folder/x.png", IMAGE_PNG), 0);
    Delete_Image_Context(dc);
}

}  // namespace
