// Menu 109 of the main window, accelerator table 109 and the string table.
#include <cstring>

#include "resources/resources.h"

namespace {

// The command id is what the lookup below compares, and the text keeps its '&', which on Windows
// marks the access key. An item may also stand outside a popup, as 271 and 272 do at the end of
// rms_statistics_menu.
#define ITEM(id, text) {MENU_ITEM, id, text}
// Like popups and end marks, a separator has id 0, so only its kind tells it apart.
#define SEPARATOR {MENU_SEPARATOR, 0, ""}
// Opens a level that lasts until the matching END. A popup has no command of its own, hence id 0.
#define POPUP(text) {MENU_POPUP, 0, text}
// Closes the innermost open popup. The nesting is held only by the order of the entries, so an END
// too few would pull all that follows into the popup, and one too many would close its parent
// early.
#define END {MENU_END, 0, ""}

// A tree written as a flat list, with the indentation there only for the reader. The deepest point
// is the I.P. linear perturbation popup, inside "IP Inversion &Settings", inside "&Change
// Settings"; it therefore needs its own END before the one of its parent. When moving a popup,
// move everything through its END.
const Menu_Entry main_menu[] = {
    POPUP("&File"),
        ITEM(201, "&Read data file"),
        SEPARATOR,
        ITEM(11560, "&Automatically switch electrodes"),
        ITEM(2070, "C&ut-off factor to filter data"),
        ITEM(5330, "&Method to estimate topography"),
        SEPARATOR,
        POPUP("&Data Import"),
            ITEM(203, "Import  data in &AGI format"),
            ITEM(204, "Import data in &IRIS format"),
            ITEM(206, "Import data from &BGS format"),
            ITEM(223, "Import data from &Campus format"),
            ITEM(205, "Import data in A&BEM SAS format"),
            ITEM(209, "Import data in &GDD format"),
            ITEM(210, "Import  data in ABEM format for &perimeter survey"),
            ITEM(211, "Import data in &OTHER format"),
        END,
        SEPARATOR,
        ITEM(6135, "Combine 3-D files into a single data set"),
        ITEM(6136, "Collate 3-D files for time-lapse data"),
        ITEM(225, "Extend or refine model &grid"),
        ITEM(226, "Convert trapezoidal grid to &arbitrary electrodes format"),
        ITEM(227, "Convert borehole to subsurface electrodes data format"),
        ITEM(228, "Display maximum data and model limits"),
        ITEM(5410, "Save sorted data file"),
        SEPARATOR,
        ITEM(220, "Change &buffer drive"),
        SEPARATOR,
        ITEM(1240, "&Trace program execution"),
        SEPARATOR,
        ITEM(105, "E&xit"),
    END,
    POPUP("&Change Settings"),
        ITEM(401, "&Inversion parameters"),
        SEPARATOR,
        POPUP("&Model Grid Settings"),
            ITEM(404, "&Change model depth range"),
            ITEM(860, "&Modify depths to layers"),
            ITEM(1871, "Maximum model depth &calculation method"),
            ITEM(406, "&Reduce effect of side blocks"),
            SEPARATOR,
            ITEM(408, "Display model &grid for point electrodes"),
            ITEM(409, "Rotate model grid to minimize grid &size"),
            ITEM(410, "Rotate model grid with user defined &angle"),
            ITEM(411, "&Optimize model grid spacings"),
            ITEM(5650, "Change model &x and y grid spacings"),
            ITEM(5430, "&Use finer topography interpolation"),
            SEPARATOR,
            ITEM(5270, "Display &trapezoidal grid"),
        END,
        SEPARATOR,
        POPUP("&Damping and Filter Settings"),
            ITEM(2050, "&Vertical/Horizontal flatness filter ratio"),
            ITEM(2760, "Chan&ge of damping factor with depth"),
            ITEM(5190, "Use diagonal &filter components"),
            ITEM(5590, "Use sensitivity values to damp variations near boreholes"),
            ITEM(5300, "Use L-&Curve method to select damping factor"),
        END,
        SEPARATOR,
        POPUP("&Inversion Settings"),
            ITEM(6110, "&Automatically reset settings for pole-pole data"),
            ITEM(402, "&Select robust inversion"),
            ITEM(1650, "Type of optimi&zation method"),
            ITEM(1890, "Try to optimize model at each iteration"),
            ITEM(1860, "Use &reference model in inversion"),
            ITEM(5580, "Use combined &inversion method"),
            ITEM(403, "&Limit range of model resistivity"),
            ITEM(1580, "Choose l&ogarithm of apparent resistivity"),
            ITEM(5320, "&Jacobian calculation options"),
            ITEM(1900, "Time &lapse inversion settings"),
            ITEM(1930, "Calculate &model resolution"),
            ITEM(5450, "Allow &electrodes positions to change"),
            ITEM(5610, "Use positivity constraint for time lapse inversion"),
        END,
        SEPARATOR,
        POPUP("&Forward Modeling Settings"),
            ITEM(504, "&Set forward modeling options"),
            ITEM(5230, "&Point electrode calculation settings"),
        END,
        SEPARATOR,
        POPUP("IP Inversion &Settings"),
            ITEM(5250, "Type of I.P. &calculation method"),
            ITEM(1470, "I.P. damping factor"),
            ITEM(1475, "Apparent I.P. cut-off value"),
            ITEM(3160, "Change &Range of Model I.P. values"),
            ITEM(3170, "Select type of I.P. model transformation"),
            ITEM(1337, "Type of I.P. smoothness constraint"),
            POPUP("Settings for I.P. linear perturbation method"),
                ITEM(1330, "&Settings for I.P. perturbation inversion method"),
                ITEM(5220, "&Use approximate I.P. inversion"),
            END,
        END,
        SEPARATOR,
        ITEM(2220, "Automatically re-sort data points"),
        ITEM(1880, "Automatically re-sort electrodes"),
    END,
    POPUP("&Inversion"),
        ITEM(501, "&Carry out inversion"),
        SEPARATOR,
        ITEM(502, "&Batch mode inversion"),
        ITEM(503, "&Save XYZ files in batch mode inversion"),
        ITEM(506, "&Calculate correction factors for tank data"),
        ITEM(1931, "Calculate &volume of investigation index"),
        ITEM(1916, "Set VOI parameters"),
        SEPARATOR,
        ITEM(416, "Save inversion parameters"),
        ITEM(417, "Read inversion parameters"),
    END,
    POPUP("&Display"),
        ITEM(1100, "&Display results"),
    END,
    POPUP("&Help"),
        ITEM(104, "&Program Info"),
        ITEM(602, "&Help"),
    END,
};

// Menu 111 of the Display Window.
const Menu_Entry display_menu[] = {
    POPUP("&File"),
        ITEM(1110, "&Read file with inversion results"),
        SEPARATOR,
        POPUP("Model Export"),
            ITEM(1040, "&Export model to XYZ format"),
            ITEM(1048, "&Export model to XYZ format (without topography)"),
            ITEM(1041, "Export model to &CTech CSV format"),
            ITEM(1046, "Export model to Rock&Works XYZG format"),
            ITEM(1042, "Export model to Slicer/&Dicer format"),
            ITEM(1043, "Export model to &Slicer/Dicer format with topography"),
            ITEM(1049, "Export model to Paraview VTK ASCII format"),
            ITEM(6120, "Export model to &Voxler XYZC format"),
            ITEM(6140, "Export data to &Voxler XYZC format"),
            ITEM(5370, "&Save model with global coordinates"),
        END,
        ITEM(5630, "&Create forward model"),
        SEPARATOR,
        ITEM(1240, "&Trace program execution"),
        SEPARATOR,
        ITEM(1111, "E&xit from this option"),
    END,
    POPUP("&Display"),
        ITEM(1120, "&Display inversion model"),
        ITEM(1183, "Display model with &topography"),
        ITEM(1181, "Display &apparent resistivity or IP"),
        ITEM(1182, "Display measured and calculated apparent resistivity"),
        ITEM(1180, "Display resistivity or &IP"),
        SEPARATOR,
        ITEM(1184, "Display model &sensitivity values"),
        ITEM(2030, "Display data sensitivity &values"),
        ITEM(2045, "Display model &resolution"),
        SEPARATOR,
        ITEM(1044, "Display depth slice"),
        ITEM(1045, "Save depth slice"),
        SEPARATOR,
        ITEM(1910, "Display model &change"),
        ITEM(5320, "Select type of model change to display"),
    END,
    POPUP("&Change display settings"),
        ITEM(1121, "&Reverse colour scheme"),
        ITEM(1122, "&Customise colour scheme"),
        ITEM(1124, "Read customised colour &scheme"),
        ITEM(1010, "Colour/&Black-White display"),
        ITEM(1125, "Use &Voxler Rainbow colour scheme"),
        ITEM(5380, "Fade out model sections with low resolution"),
        SEPARATOR,
        ITEM(1050, "&Vertical display scaling factor"),
        ITEM(1524, "&Type of pole-dipole display"),
        ITEM(1310, "&Flip horizontal slice display"),
        ITEM(5360, "&Display horizontal sections with global coordinates"),
        ITEM(5530, "Display &electrodes positions for trapezoidal grid data format"),
        ITEM(1170, "&Type of model display"),
        ITEM(2020, "C&hange model display settings"),
        SEPARATOR,
        ITEM(1420, "Choose &font"),
        ITEM(1047, "&Save contour values"),
    END,
    POPUP("&Edit data"),
        ITEM(1130, "&Apparent resistivity statistics"),
        ITEM(1131, "&RMS error statistics"),
        SEPARATOR,
        ITEM(1455, "Read second inversion file"),
        ITEM(1456, "Display volume of investigation"),
    END,
    POPUP("&Print"),
        ITEM(1140, "&Save screen as graphics file"),
        ITEM(5600, "Select &type of bitmap graphics format"),
    END,
    POPUP("&Help"),
        ITEM(1150, "&Help"),
    END,
    POPUP("E&xit"),
        ITEM(1160, "&Quit this option"),
    END,
};

// Menu 112 of the apparent-resistivity statistics window.
const Menu_Entry res_statistics_menu[] = {
    POPUP("&Exit"),
        ITEM(263, "&Exit from this option"),
    END,
};

// Menu 113 of the RMS error statistics window.
const Menu_Entry rms_statistics_menu[] = {
    POPUP("&Exit"),
        ITEM(273, "&Exit from this option"),
    END,
    POPUP("&Print"),
        ITEM(275, "&Save screen as graphics file"),
    END,
    ITEM(271, "&Save data file with estimated errors"),
    ITEM(272, "&Use data misfits as estimated errors"),
};

// Menu 114. Leaving is offered twice under different ids, 6101 in the File popup and 6102 in the
// Exit popup, so a handler can tell the two apart and must deal with both.
const Menu_Entry grid_design_menu[] = {
    POPUP("&File"),
        ITEM(6103, "&Save new model grid data"),
        ITEM(6101, "E&xit from this option"),
    END,
    POPUP("&Display"),
        ITEM(6104, "&Display data point electrodes"),
        ITEM(5290, "&Point electrodes display options"),
        ITEM(5340, "Display &topography"),
        ITEM(5640, "Trim &data set"),
    END,
    POPUP("&Help"),
        ITEM(6100, "&Help"),
    END,
    POPUP("E&xit"),
        ITEM(6102, "&Quit this option"),
    END,
};

#undef ITEM
#undef SEPARATOR
#undef POPUP
#undef END

// Ties each entry list to its menu id and length. The ids skip 110, so a menu is found by
// comparing ids and not by using the id as an index. The lengths follow the arrays, so adding an
// item needs no change here.
const Menu_Resource menus[] = {
    {109, main_menu, static_cast<int>(sizeof main_menu / sizeof main_menu[0])},
    {111, display_menu, static_cast<int>(sizeof display_menu / sizeof display_menu[0])},
    {112, res_statistics_menu, static_cast<int>(sizeof res_statistics_menu / sizeof res_statistics_menu[0])},
    {113, rms_statistics_menu, static_cast<int>(sizeof rms_statistics_menu / sizeof rms_statistics_menu[0])},
    {114, grid_design_menu, static_cast<int>(sizeof grid_design_menu / sizeof grid_design_menu[0])},
};

// Both characters lead to command 104, the program information item of the main menu. They share
// one key on a US keyboard, so Alt with that key works with or without Shift.
const Accelerator main_accelerators[] = {
    {'?', ACCEL_ALT, 104},
    {'/', ACCEL_ALT, 104},
};
// The length 2 is written by hand, unlike those of the menus, and must be changed together with
// main_accelerators. Id 109 is also a menu id and a string id; each kind of resource has its own
// table, so they don't clash.
const Accelerator_Table accelerator_tables[] = {
    {109, main_accelerators, 2},
};

// The two texts differ only in their capitals and are told apart by id.
const String_Resource strings[] = {
    {103, "Dozuvoz64"},
    {109, "DOZUVOZ64"},
};

}  // namespace

// Returns the first menu with this id as a pointer into the static table, so the caller doesn't
// own it. An unknown id such as 110 gives a null pointer.
const Menu_Resource* Find_Menu(int id)
{
    for (const Menu_Resource& m : menus)
        if (m.id == id)
            return &m;
    return nullptr;
}

// Finds the menu first and then searches its flat list, so items inside nested popups are reached
// without following the levels. The menu id is needed because command ids repeat between menus:
// 5320 is the Jacobian options in menu 109 but the type of model change in menu 111. The text
// comes back with its '&', so command 105 of menu 109 gives "E&xit".
const char* Find_Menu_Text(int menu_id, int command_id)
{
    const Menu_Resource* menu = Find_Menu(menu_id);
    // An unknown menu and an unknown command both give a null pointer, so the caller can't tell
    // which id was wrong.
    if (!menu)
        return nullptr;
    // The kind is tested as well as the id, because popups, separators and end marks all have id
    // 0; without it, command 0 would return the text of the first popup.
    for (int i = 0; i < menu->count; ++i)
        if (menu->entries[i].kind == MENU_ITEM && menu->entries[i].id == command_id)
            return menu->entries[i].text;
    return nullptr;
}

// Works like Find_Menu, on the accelerator tables. Only id 109 has one, so the ids of the other
// menus give a null pointer, and a caller has to allow for a window without accelerators.
const Accelerator_Table* Find_Accelerators(int id)
{
    for (const Accelerator_Table& t : accelerator_tables)
        if (t.id == id)
            return &t;
    return nullptr;
}

// Copies the string into the caller's buffer of size bytes, cut to fit, and returns the number of
// characters stored without the terminator. For example, id 103 with size 5 stores "Dozu" and
// returns 4; the whole text of nine characters needs size 10.
int Load_String(int id, char* buffer, int size)
{
    // Must come first, as the code below writes to buffer[0] and buffer[size - 1]. In this case
    // the buffer is left untouched.
    if (!buffer || size <= 0)
        return 0;
    // Done before the search, so an unknown id leaves an empty string and not the old contents.
    buffer[0] = '\0';
    for (const String_Resource& s : strings) {
        if (s.id == id) {
            // strncpy fills the rest of the size - 1 bytes with zeros when the text is shorter, so
            // size must not exceed the real length of the buffer.
            std::strncpy(buffer, s.text, static_cast<size_t>(size - 1));
            // strncpy writes no terminator when the text fills the space, so it is set here. With
            // size 1 nothing is copied and the result is an empty string.
            buffer[size - 1] = '\0';
            // Measured on the buffer and not on s.text, so a shortened string reports its
            // shortened length.
            return static_cast<int>(std::strlen(buffer));
        }
    }
    // The id was not found. The same 0 is returned for a bad buffer or a size of 1, so it doesn't
    // by itself show that the id is unknown.
    return 0;
}
