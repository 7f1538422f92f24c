// The Display Window's screen image (1140) in its five types through a
// scripted Save dialog, the overwrite question, and the contour values file
// (1047) read back by the section painter's reader.
#include <QImage>

#include "display/display_commands.h"
#include "display_shell.h"
#include "plot/contour_values.h"

namespace {

using namespace display_test;

class Display_Image : public Display_Shell {
protected:
    static void SetUpTestSuite() { Start_Shell("display_image"); }

    // A pattern that no encoder can get right by chance: colour steps in x,
    // y and both, 216 colours at most (a GIF holds 256).
    static void Paint_Pattern(Draw_Context* dc)
    {
        for (int y = 0; y < Image_Height(dc); ++y)
            for (int x = 0; x < Image_Width(dc); ++x)
                Set_Pixel(dc, x, y, Rgb((x / 32) % 6 * 51, (y / 32) % 6 * 51, (x + y) / 64 % 6 * 51));
    }
};

TEST_F(Display_Image, EveryTypeSavesTheBackBufferUnderTheChosenNameWithTheTypesEnding)
{
    Window_Handle w = Open();
    ASSERT_NE(w, nullptr);
    Draw_Context* back = System_Info.Screen_DC;
    ASSERT_NE(back, nullptr);
    Paint_Pattern(back);
    const struct {
        int type;
        const char* ending;
        const char* title;
        int tolerance;
    } types[] = {{0, ".bmp", "Output BMP File", 0},   {1, ".jpeg", "Output JPEG File", 4},
                 {2, ".png", "Output PNG File", 0},   {3, ".tiff", "Output TIFF File", 0},
                 {4, ".gif", "Output GIF File", 0},   {7, ".bmp", "Output BMP File", 0}};
    for (const auto& t : types) {
        Start_Box_Recording();
        System_Info.Graphics_File_Type = t.type;
        // "picture.png" is saved with the type's ending.
        const std::string chosen = folder + "picture.png";
        const std::string saved = folder + "picture" + t.ending;
        std::remove(saved.c_str());
        Script_File_Dialog_Answers({chosen});
        Command(w, 1140);
        ASSERT_EQ(Count_Boxes(("Screen image save in file\n" + saved + ".").c_str(), "Message"), 1) << t.type;
        QImage image(QString::fromStdString(saved));
        if (image.isNull() && t.type == 3) {
            // No TIFF reader in this Qt: the file is a TIFF all the same.
            const std::string head = File_Text_Of(saved).substr(0, 4);
            EXPECT_TRUE(head == std::string("II*\0", 4) || head == std::string("MM\0*", 4));
            continue;
        }
        ASSERT_FALSE(image.isNull()) << saved;
        ASSERT_LE(image.width(), Image_Width(back));
        ASSERT_LE(image.height(), Image_Height(back));
        // Lossless types match exactly; JPEG on average within the tolerance.
        int64_t worst = 0, sum = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb q = image.pixel(x, y);
                const Colour c = Get_Pixel(back, x, y);
                const int d = std::max({std::abs(qRed(q) - Red_Of(c)), std::abs(qGreen(q) - Green_Of(c)),
                                        std::abs(qBlue(q) - Blue_Of(c))});
                worst = std::max<int64_t>(worst, d);
                sum += d;
            }
        if (t.tolerance == 0)
            EXPECT_EQ(worst, 0) << t.ending;
        else
            EXPECT_LE(sum / (int64_t(image.width()) * image.height()), t.tolerance) << t.ending;
    }
    // The picture of the last type went, the buffer folder keeps no copy.
    EXPECT_FALSE(std::filesystem::exists(std::string(System_Info.Buffer_Folder) + "/temp.bmp"));
}

TEST_F(Display_Image, ProposedNameAndAnExistingFileAnsweredNo)
{
    Window_Handle w = Open();
    ASSERT_NE(w, nullptr);
    // Something on the screen to save (a blank one is refused).
    ASSERT_NE(System_Info.Screen_DC, nullptr);
    const Draw_Rect mark{10, 10, 60, 40};
    Draw_Object* black = Create_Solid_Brush(Rgb(0, 0, 0));
    Fill_Rect(System_Info.Screen_DC, &mark, black);
    Delete_Object(black);
    Start_Box_Recording();
    System_Info.Graphics_File_Type = 1;
    // The proposal: the results file's name with the type's ending.
    EXPECT_EQ(Proposed_Image_Name(1, "/data/site.inv"), "/data/site.jpeg");
    EXPECT_EQ(Proposed_Image_Name(4, ""), "*.gif");
    EXPECT_EQ(Proposed_Image_Name(9, "a.inv"), "a.bmp");
    // Never the name of the file opened.
    EXPECT_EQ(Proposed_Image_Name(2, "/data/site.png"), "*.png");
    Script_File_Dialog_Answers({""});
    EXPECT_EQ(Save_Screen_Image(&System_Info, "/data/site.inv", w), 1);   // cancelled
    // The dialog offers the type's name and filter.
    EXPECT_EQ(Last_File_Dialog().initial_name, "/data/site.jpeg");
    EXPECT_STREQ(File_Dialog_Filters[Last_File_Dialog().filter_index].pattern, "*.jpeg");
    for (int type = 0; type <= 4; ++type) {
        System_Info.Graphics_File_Type = type;
        Script_File_Dialog_Answers({""});
        EXPECT_EQ(Save_Screen_Image(&System_Info, "/data/site.inv", w), 1);
        const std::string offered = Last_File_Dialog().initial_name;
        const std::string pattern = File_Dialog_Filters[Last_File_Dialog().filter_index].pattern;
        EXPECT_EQ(pattern.substr(1), offered.substr(offered.rfind('.'))) << type;
    }
    System_Info.Graphics_File_Type = 1;
    EXPECT_TRUE(Recorded_Boxes().empty());
    // An existing site.jpeg answered No stays as it was, and is replaced
    // after Yes.
    const std::string target = folder + "site.jpeg";
    {
        std::ofstream out(target, std::ios::binary);
        out << "keep me";
    }
    Start_Box_Recording();
    Script_File_Dialog_Answers({folder + "site.png"});
    Script_Box_Answers({ANSWER_NO});
    EXPECT_EQ(Save_Screen_Image(&System_Info, "site.inv", w), 1);
    EXPECT_EQ(File_Text_Of(target), "keep me");
    EXPECT_EQ(Count_Boxes("exists already"), 1);
    EXPECT_EQ(Count_Boxes("Screen image save"), 0);

    Start_Box_Recording();
    Script_File_Dialog_Answers({folder + "site.png"});
    Script_Box_Answers({ANSWER_YES});
    EXPECT_EQ(Save_Screen_Image(&System_Info, "site.inv", w), 0);
    EXPECT_FALSE(QImage(QString::fromStdString(target)).isNull());
    EXPECT_FALSE(std::filesystem::exists(folder + "site.png"));

    // A folder that does not exist: the failure is told, nothing is left.
    Start_Box_Recording();
    Script_File_Dialog_Answers({folder + "missing/shot.jpeg"});
    EXPECT_EQ(Save_Screen_Image(&System_Info, "site.inv", w), 1);
    EXPECT_EQ(Count_Boxes("could not be saved"), 1);
}

TEST_F(Display_Image, ContourValuesFileFormatsAndReadsBack)
{
    const float values[] = {-0.005f, 0.05f, 0.5f, 5.0f, 500.0f};
    const std::string path = folder + "contour.val";
    ASSERT_EQ(Write_Contour_Values_File(path.c_str(), values, 5), 0);
    EXPECT_EQ(File_Text_Of(path), "5\n-0.00500\n0.0500\n0.500\n5.00\n500.00\n");
    // The reader wants 51 bytes or more: the same values with 11 more.
    float many[16];
    for (int k = 0; k < 16; ++k)
        many[k] = k < 5 ? values[k] : 1000.0f + 10.0f * k;
    ASSERT_EQ(Write_Contour_Values_File(path.c_str(), many, 16), 0);
    float back[32] = {};
    ASSERT_EQ(Read_Contour_Values_File(path.c_str(), 16, back, nullptr), 16);
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(back[k], many[k], 1e-6 + 1e-6 * std::fabs(many[k])) << k;
    // An unwritable place: refused, nothing left.
    EXPECT_EQ(Write_Contour_Values_File((folder + "none/contour.val").c_str(), values, 5), 1);

    // Through the menu: the values of the last model display (shown by an
    // earlier test of this program, or none yet).
    Window_Handle w = Open();
    ASSERT_NE(w, nullptr);
    Start_Box_Recording();
    const std::string chosen = folder + "menu.val";
    Script_File_Dialog_Answers({chosen});
    Command(w, 1047);
    if (Count_Boxes("No contour values to save.", "Message") == 1) {
        EXPECT_FALSE(std::filesystem::exists(chosen));
    } else {
        EXPECT_EQ(Count_Boxes(("Contour values saved in file\n" + chosen + ".").c_str(), "Message"), 1);
        EXPECT_EQ(Read_Contour_Values_File(chosen.c_str(), 32, back, nullptr), Graphics_Settings.contour_count);
    }
}

}  // namespace
