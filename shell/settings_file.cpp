// The inversion settings file: writer, positional reader with its gates and
// tail tests, keyword stage, default file and the two menu commands.
#include "shell/settings_file.h"

#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/reporter.h"
#include "platform/window.h"
#include "shell/atomic_file.h"
#include "shell/c_locale_scope.h"
#include "shell/file_names.h"
#include "shell/inversion_model.h"
#include "shell/screen_bitmap.h"
#include "shell/status.h"
#include "shell/survey_data.h"
#include "shell/system_info.h"
#include "shell/text_parser.h"

namespace {

// Rows are numbered from 1, so the label table has one entry more than this. The number ties a
// writer line, a reader call and an error message to the same label.
constexpr int Row_Count = 133;

// Label lines of the rows, by row number (entry 0 unused). Rows 123-125
// carry the electrode damping in use in their label ("%.3f").
const char* const Row_Label[Row_Count + 1] = {
    "",
    /*   1 */ "Initial damping factor",
    /*   2 */ "Minimum damping factor",
    /*   3 */ "Line search option",
    /*   4 */ "Convergence limit",
    /*   5 */ "Minimum change in RMS error",
    /*   6 */ "Number of iterations",
    /*   7 */ "Number of iterations to recalculate Jacobian matrix",
    /*   8 */ "Vertical to horizontal flatness filter ratio",
    /*   9 */ "X horizontal flatness filter weight",
    /*  10 */ "Y horizontal flatness filter weight",
    /*  11 */ "Flatness filter weight for half-size layers",
    /*  12 */ "Number of nodes between adjacent electrodes",
    /*  13 */ "Normalise potentials",
    /*  14 */ "Flatness filter type, Include smoothing of model resistivity",
    /*  15 */ "Increase of damping factor with depth",
    /*  16 */ "Type of topographical modeling",
    /*  17 */ "Factor for damped topography model",
    /*  18 */ "Type of topography trend removal",
    /*  19 */ "Robust data constrain?",
    /*  20 */ "Cutoff factor for data constrain",
    /*  21 */ "Robust model constrain?",
    /*  22 */ "Cutoff factor for model constrain",
    /*  23 */ "Reduce effect of side blocks?",
    /*  24 */ "Optimise damping factor?",
    /*  25 */ "Thickness of first layer",
    /*  26 */ "Factor to increase thickness layer with depth",
    /*  27 */ "Number of half-size layers",
    /*  28 */ "Divide half-size layers vertically (1=YES,0=NO)",
    /*  29 */ "Factor to increase model depth range",
    /*  30 */ "USE FINITE ELEMENT METHOD (YES=1,NO=0)",
    /*  31 */ "RMS CONVERGENCE LIMIT (IN PERCENT)",
    /*  32 */ "USE LOGARITHM OF APPARENT RESISTIVITY (0=LOG OF APP. RESIS., 1=RESISTANCE, 2=APP. RESIS.)",
    /*  33 */ "TYPE OF IP INVERSION METHOD (0=CONCURRENT,1=SEQUENTIAL)",
    /*  34 */ "PROCEED AUTOMATICALLY FOR SEQUENTIAL METHOD (1=YES,0=NO)",
    /*  35 */ "IP DAMPING FACTOR",
    /*  36 */ "USE AUTOMATIC IP DAMPING FACTOR (YES=1,NO=0)",
    /*  37 */ "CUTOFF FACTOR FOR LOW POTENTIALS (0.0005 to 0.02)",
    /*  38 */ "LIMIT RESISTIVITY VALUES(0=No,1=Yes)",
    /*  39 */ "Upper limit factor (10-50)",
    /*  40 */ "Lower limit factor (0.02 to 0.1)",
    /*  41 */ "Type of reference resistivity (0=average,1=first iteration)",
    /*  42 */ "Type of optimisation method (0=Gauss-Newton,2=Incomplete GN)",
    /*  43 */ "Convergence limit for Incomplete Gauss-Newton method",
    /*  44 */ "Use data compression with Incomplete Gauss-Newton (0=No,1=Yes)",
    /*  45 */ "Use reference model in inversion (0=No,1=Yes)",
    /*  46 */ "Damping factor for reference model",
    /*  47 */ "Type of initial model (0=Homogeneous,1=approx.inverse)",
    /*  48 */ "Time-lapse inversion constrain",
    /*  49 */ "Type of time-lapse inversion method",
    /*  50 */ "Type of time reference model,0=first,1=preceding",
    /*  51 */ "Reduce effect of side blocks?  (0=No,1=Yes)",
    /*  52 */ "Use higher damping for first layer? (0=No,1=Yes)",
    /*  53 */ "Extra damping factor for first layer",
    /*  54 */ "Automatically re-sort data points (0=No, 1=Yes)",
    /*  55 */ "Automatically switch electrodes for negative geometric factor (0=No, 1=Yes)",
    /*  56 */ "Automatically force apparent resistivity values to be positive (0=No, 1=Yes)",
    /*  57 */ "Scale Incomplete Gauss-Newton method (0=No, 1=Yes)",
    /*  58 */ "Type of scaling for Incomplete Gauss-Newton method (1=First, 1=Second 3=Third order)",
    /*  59 */ "Use uniform filter weights (0=No, 1=Yes)",
    /*  60 */ "Type of data compression (0=Simple, 1=Aggressive)",
    /*  61 */ "Type of IP constraints (0=always smooth, 1=same as resistivity)",
    /*  62 */ "Type of IP transform (0=none, 1=square-root, 3=range)",
    /*  63 */ "Lower limit for IP model value (-50 to +10 mV/V)",
    /*  64 */ "Upper limit for IP model value (650 to 900 mV/V)",
    /*  65 */ "Optimize use of CPU cache (0=No, 1=Yes)",
    /*  66 */ "Precision of cache optimization routines (0=Standard, 1=High)",
    /*  67 */ "Use parallel SSE computations (0=No, 1=Yes)",
    /*  68 */ "Use multi-core support (0=No, 1=Yes)",
    /*  69 */ "Reference model resistivity multiplication factor (0.1 to 10)",
    /*  70 */ "Disable convergence checking (0=No, 1=Yes)",
    /*  71 */ "Try to optimise model at each iteration (0=No, 1=Yes)",
    /*  72 */ "Use approximate IP inversion (0=No, 1=Yes)",
    /*  73 */ "Use horizontal diagonal filter (0=No, 1=Yes)",
    /*  74 */ "Use vertical diagonal filter (0=No, 1=Yes)",
    /*  75 */ "Use vertical cross-diagonal filter (0=No, 1=Yes)",
    /*  76 */ "Long electrode inversion mesh settings (0=Use same size, 1=Use smaller mesh)",
    /*  77 */ "Point electrode inversion settings (0=Use nearest nodes, 1=Use distorted grid)",
    /*  78 */ "Use more than 8GB RAM for finite-difference and finite-element methods (0=No, 1=Yes)",
    /*  79 */ "Type of time lapse inversion constraint (0=None,1=Smooth,2=Blocky)",
    /*  80 */ "Cross time model damping factor",
    /*  81 */ "Use complex resistivity model for IP inversion (0=No, 1=Yes)",
    /*  82 */ "Number of nodes between adjacent borehole electrodes",
    /*  83 */ "Use active constraints (0=No, 1=Yes)",
    /*  84 */ "Type of active constraints ",
    /*  85 */ "Parameters used for active constraints ",
    /*  86 */ "Minimum damping for active constraints ",
    /*  87 */ "Maximum damping for active constraints ",
    /*  88 */ "Weight for diagonal components ",
    /*  89 */ "Use optimized forward modeling routines for sparse electrodes (0=No, 1=Yes)",
    /*  90 */ "Use optimized routines for Intels CPUs (0=No, 1=Yes)",
    /*  91 */ "Use fast Jacobian calculation for dense data sets (0=No, 1=Yes)",
    /*  92 */ "Use assembly language subroutines? (0=No, 1=Yes)",
    /*  93 */ "Set buffer drive from ivp file? (0=No, 1=Yes)",
    /*  94 */ "Buffer drive to set",
    /*  95 */ "Calculate model resolution? (0=No, 1=Yes)",
    /*  96 */ "Type of method to estimate topography. (0=Nearest 4 points, 1=All points)",
    /*  97 */ "Use apparent IP data in resistivity inversion. (0=No, 1=Yes)",
    /*  98 */ "Use direct calculation of IP Jacobian matrices. (0=No, 1=Yes)",
    /*  99 */ "Use geometric factor relative error to remove unstable arrays? (0=No, 1=Yes)",
    /* 100 */ "Geometric factor relative error cutoff values. (3 to 15)",
    /* 101 */ "Use extended boundary nodes for mesh? (0=Standard, 1=Medium, 2=Highly)",
    /* 102 */ "Use SSE registers in multi-CPU workstations? (0=No, 1=Yes)",
    /* 103 */ "Refine topography for model grid? (0=No, 1=Yes)",
    /* 104 */ "Vertical mesh size (0=Default,1=Finer,2=Finest)",
    /* 105 */ "Reduce time-lapse damping factor after each iteration (0=No,maintain constant value,1=Yes,reduce)",
    /* 106 */ "Precision of calculations to solve least-squares equation using direct Gauss-Newton method (0=Double,1=Single)",
    /* 107 */ "Type of reference model constraint (0=uniform,1=adaptive)",
    /* 108 */ "Try to load all potentials into RAM for Jacobian calculation (0=No, 1=Yes)",
    /* 109 */ "Use AVX instructions (0=SSE, 1=AVX, 2=FMA/AVX2)",
    /* 110 */ "Use combined Marquardt and Occam inversion (0=No, 1=Yes)",
    /* 111 */ "Weight for Marquardt method",
    /* 112 */ "Value of data compression cut-off factor (0.001 to 0.01)",
    /* 113 */ "Automatically remove negative calculated apparent resistivity when using logarithm? (0 or 1)",
    /* 114 */ "Extend range of horizontal filter? (0,1,2)",
    /* 115 */ "Use the same reference damping factor for the I.P. model? (0=No,1=Yes)",
    /* 116 */ "I.P. damping factor value (0.01 to 1.00)",
    /* 117 */ "Use zero reference I.P. model value? (0=No, 1=Yes)",
    /* 118 */ "Default number of extra iterations to add (0 to 10)",
    /* 119 */ "Use amplitude of potentials in non-linear complex resistivity forward model to calculate apparent resistivity and IP values. (0 or 1)",
    /* 120 */ "Automatically continue inversion when number of iterations reached for models with large meshes if program has not converged? (0 or 1)",
    /* 121 */ "Type of scaling used for data errors (0=average weights 1.0, 1=minimum weight 1.0)",
    /* 122 */ "Allow electrodes positions to change (0=No, 1=Yes)",
    /* 123 */ "Initial x electrode position damping factor (2 to 100) Transformed value used %.3f",
    /* 124 */ "Initial y electrode position damping factor (2 to 100) Transformed value used %.3f ",
    /* 125 */ "Initial z electrode position damping factor (2 to 100) Transformed value used %.3f ",
    /* 126 */ "Type of damping constraint for electrodes shifts (0=damped,1=L2,2=L1)",
    /* 127 */ "Read initial model from file (0=No,1=Yes)",
    /* 128 */ "Fix electrodes in first iteration (0=No,1=Yes)",
    /* 129 */ "Disable direct model smoothness when reading in initial model (0=No,1=Yes)",
    /* 130 */ "Positivity constraint used (0=No, 1=Yes)",
    /* 131 */ "Positivity constraint set in input file (0=No, 1=Yes)",
    /* 132 */ "Positivity constraint number of model refinement iterations (1 to 3)",
    /* 133 */ "Positivity constraint maximum overshoot allowed (0.005 to 0.020)",
};

// ---------------------------------------------------------------- helpers

bool Is_Absolute_Folder(const char* folder)
{
    // Only a path from the root counts. A relative folder would depend on the current directory,
    // so both the writer and the reader turn set_buffer_drive off for one; null and an empty
    // string give false too.
    return folder != nullptr && folder[0] == '/';
}

// Brings a value into low..high and narrows it to float. With 0.01 and 0.6, a value of 0.7 gives
// 0.6 and 0 gives 0.01.
float Clamp_Float(double value, double low, double high)
{
    // Written as a negated comparison because each comparison with a NaN is false: value < low
    // would let a NaN through, while this form replaces it with low.
    if (!(value >= low))  // also a NaN
        value = low;
    if (value > high)
        value = high;
    return static_cast<float>(value);
}

// The integer of a value line (the fraction dropped, as an integer parser
// would), kept within the 32-bit range.
int Integer_Of(double value)
{
    // Converting a double outside the int range is undefined in C++, so both ends are caught
    // before the cast. A NaN fails this comparison as well and comes out as INT32_MIN, which range
    // tests and Flag_Or then treat as out of range.
    if (!(value > -2147483648.0))
        return INT32_MIN;
    if (value > 2147483647.0)
        return INT32_MAX;
    return static_cast<int>(value);
}

// The fraction is dropped before the limits are applied, not rounded: 2.9 with limits 2 to 4 gives
// 2, and 7 gives 4.
int Clamp_Int(double value, int low, int high)
{
    int v = Integer_Of(value);
    return v < low ? low : (v > high ? high : v);
}

// 0 and 1 kept, anything else stores fallback.
int Flag_Or(double value, int fallback)
{
    // The test is made on the truncated value, so 1.7 counts as 1 and -0.5 as 0, while 2 or -1
    // gives fallback. Unlike Clamp_Int, a wrong number does not slide to the nearer limit.
    int v = Integer_Of(value);
    return (v == 0 || v == 1) ? v : fallback;
}

// ---------------------------------------------------------------- writer

void Write_Label(FILE* f, int row)
{
    // Written with fputs, so a percent sign in a label comes out literally. The labels of rows 123
    // to 125 hold a "%.3f" to be filled in, which is why Print_Inversion_Settings prints those
    // three itself.
    fputs(Row_Label[row], f);
    fputc('\n', f);
}

// Takes long long so that int and wider integer settings go through one format. Like the other row
// writers it checks no error: the stream remembers a failure and Print_Inversion_Settings asks for
// it once at the end.
void Write_Int(FILE* f, int row, long long value)
{
    Write_Label(f, row);
    fprintf(f, "%lld\n", value);
}

// The format decides how many digits survive a write and a later read. With "%.4f" a value of
// 0.00004 is written as 0.0000, and the reader then raises it to its own lower limit.
void Write_Real(FILE* f, int row, const char* format, double value)
{
    Write_Label(f, row);
    fprintf(f, format, value);
    fputc('\n', f);
}

// For rows whose value is the same in each file written. They still have to be written, because
// the reader finds most rows by their position and would otherwise take the next label for this
// row's value.
void Write_Const(FILE* f, int row, const char* value)
{
    Write_Label(f, row);
    fputs(value, f);
    fputc('\n', f);
}

}  // namespace

// Keeps dampip within the limits stored in the model itself rather than fixed ones. The lower
// limit is applied first, so the upper one has the last word should the two ever cross.
void Clamp_IP_Damping_Factor(Inversion_Model* model)
{
    if (model->dampip < model->ip_damping_min)
        model->dampip = model->ip_damping_min;
    if (model->dampip > model->ip_damping_max)
        model->dampip = model->ip_damping_max;
}

// Writes the rows in ascending order, each as a label line and a value line. The order and the
// labels are part of the format: rows 1 to 59 are read by position, the groups after them by the
// first letter of a label, and rows from 108 on by phrases inside the labels. Besides writing, it
// corrects two fields of the model, so the caller's record can change. Returns 0, or 1 when the
// stream reports an error.
int Print_Inversion_Settings(Inversion_Model* m, FILE* f, const Survey_Data* s)
{
    // fprintf uses the decimal mark of the current locale. The scope object is declared first and
    // lives to the end of the function, so it covers each number written below.
    C_Locale_Scope c_locale;
    // The correction is made in the model and not just in the output, so the record in memory and
    // the file agree afterwards.
    if (m->ip_method > 1)
        m->ip_method = 1;
    // A buffer folder that is not absolute switches the setting off, and with it rows 93 and 94
    // are left out below. The reader applies the same test, so it would not accept such a folder
    // either.
    if (m->set_buffer_drive == 1 && !Is_Absolute_Folder(m->buffer_drive))
        m->set_buffer_drive = 0;

    // The reader compares the first 18 characters of this line, without regard to case, and
    // rejects a file that begins otherwise.
    fputs("Inversion settings\n", f);
    Write_Real(f, 1, "%.4f", m->initial_damping);
    Write_Real(f, 2, "%.4f", m->min_damping);
    Write_Int(f, 3, m->line_search);
    Write_Real(f, 4, "%.4f", m->convergence_limit);
    Write_Real(f, 5, "%.4f", m->min_rms_change);
    Write_Int(f, 6, m->max_iterations);
    // The reader steps over this row without storing its value; the row only holds its place in
    // the positional part.
    Write_Const(f, 7, "100");
    Write_Real(f, 8, "%.4f", m->vh_filter_ratio);
    Write_Real(f, 9, "%.4f", m->x_filter_weight);
    Write_Real(f, 10, "%.4f", m->y_filter_weight);
    Write_Const(f, 11, "1.0");
    Write_Int(f, 12, m->nenodes);
    Write_Const(f, 13, "0");
    Write_Int(f, 14, m->sm);
    Write_Real(f, 15, "%.4f", m->damping_depth_factor);
    Write_Int(f, 16, m->topo_modelling);
    Write_Real(f, 17, "%.2f", m->topo_damping_factor);
    Write_Int(f, 18, m->topo_trend_removal);
    Write_Int(f, 19, m->robust_data);
    Write_Real(f, 20, "%.4f", m->data_cutoff);
    Write_Int(f, 21, m->robust_model);
    Write_Real(f, 22, "%.4f", m->model_cutoff);
    // Written again as row 51. The reader takes the setting from row 51 and passes over this row,
    // so a change to the value here alone would have no effect on reading.
    Write_Int(f, 23, m->reduce_side_blocks);
    Write_Const(f, 24, "0");
    Write_Real(f, 25, "%.4f", m->thick1);
    Write_Real(f, 26, "%.4f", m->layer_thickness_factor);
    Write_Const(f, 27, "0");
    Write_Const(f, 28, "0");
    Write_Real(f, 29, "%7.4f", m->scaledepth);
    Write_Int(f, 30, m->use_fem);
    Write_Real(f, 31, "%.3f", m->rms_convergence_percent);
    Write_Int(f, 32, m->ohminv);
    Write_Int(f, 33, m->ip_method);
    Write_Int(f, 34, m->ip_proceed_auto);
    Write_Real(f, 35, "%.4f", m->dampip);
    Write_Int(f, 36, m->auto_ip_damping);
    Write_Real(f, 37, "%.5f", s->low_potential_cutoff);
    Write_Int(f, 38, m->limit_resistivity);
    Write_Real(f, 39, "%.3f", m->upper_limit_factor);
    Write_Real(f, 40, "%.4f", m->lower_limit_factor);
    Write_Int(f, 41, m->reference_type);
    Write_Int(f, 42, m->icg);
    Write_Real(f, 43, "%.5f", m->ncg_convlim);
    Write_Int(f, 44, m->data_compression);
    Write_Int(f, 45, m->use_reference_model);
    Write_Real(f, 46, "%.5f", m->reference_damping);
    Write_Const(f, 47, "0");
    Write_Int(f, 48, m->timelapse_constraint);
    Write_Const(f, 49, "0");
    Write_Const(f, 50, "0");
    Write_Int(f, 51, m->reduce_side_blocks);
    Write_Int(f, 52, m->first_layer_damping);
    Write_Real(f, 53, "%.5f", m->first_layer_damping_factor);
    Write_Int(f, 54, s->auto_resort);
    Write_Int(f, 55, s->auto_switch);
    Write_Int(f, 56, s->auto_positive);
    Write_Int(f, 57, m->scale_incomplete_gn);
    Write_Const(f, 58, "1");
    Write_Int(f, 59, m->uniform_filter_weights);
    Write_Int(f, 60, m->compression_type);
    Write_Int(f, 61, m->ip_constraint_type);
    Write_Int(f, 62, m->ip_transform);
    // The model holds the IP limits as plain ratios, the file in mV/V: 0.9 is written as 900.0.
    // The reader divides by 1000 again, so both sides have to change together.
    Write_Real(f, 63, "%.1f", m->ip_lower_limit * 1000.0);
    Write_Real(f, 64, "%.1f", m->ip_upper_limit * 1000.0);
    Write_Const(f, 65, "1");
    Write_Const(f, 66, "1");
    Write_Const(f, 67, "1");
    Write_Const(f, 68, "1");
    Write_Real(f, 69, "%.2f", m->reference_factor);
    Write_Const(f, 70, "0");
    // The same field as row 3. The reader stores row 3 first and this row later, so when a file
    // holds both with different values, this one wins.
    Write_Int(f, 71, m->line_search);
    Write_Int(f, 72, m->approximate_ip);
    Write_Int(f, 73, m->horizontal_diagonal_filter);
    Write_Int(f, 74, m->vertical_diagonal_filter);
    Write_Int(f, 75, m->vertical_cross_diagonal_filter);
    Write_Int(f, 76, m->long_elec_mesh);
    Write_Int(f, 77, m->point_elec_mesh);
    Write_Const(f, 78, "1");
    // Repeats row 48 in the same way: both are read into timelapse_constraint, and this later row
    // decides when the two differ.
    Write_Int(f, 79, m->timelapse_constraint);
    Write_Real(f, 80, "%.4f", m->cross_time_damping);
    Write_Int(f, 81, m->use_complex_model);
    Write_Int(f, 82, m->nenodes_bor);
    Write_Const(f, 83, "0");
    Write_Const(f, 84, "0");
    Write_Const(f, 85, "0");
    Write_Const(f, 86, "0.000");
    Write_Const(f, 87, "0.000");
    Write_Real(f, 88, "%.3f", m->diagonal_weight);
    Write_Int(f, 89, m->sparse_electrode_routines);
    Write_Const(f, 90, "1");
    Write_Int(f, 91, m->fast_jacobian);
    Write_Const(f, 92, "1");
    // Rows 93 and 94 appear only when a folder is set. The reader allows for that by looking at
    // the next label: an S means this group is there, otherwise it goes on with row 95.
    if (m->set_buffer_drive == 1) {
        Write_Int(f, 93, 1);
        Write_Label(f, 94);
        // The one value line that is text and not a number, so the reader fetches it without the
        // number check of Value_Line.
        fprintf(f, "%s\n", m->buffer_drive);
    }
    Write_Int(f, 95, m->model_resolution);
    Write_Int(f, 96, m->topo_estimate_method);
    Write_Int(f, 97, m->apparent_ip_in_res);
    Write_Int(f, 98, m->direct_ip_jacobian);
    Write_Int(f, 99, s->use_geofac_error);
    Write_Real(f, 100, "%.2f", s->geofac_error_cutoff);
    Write_Int(f, 101, m->extended_mesh_buffer_nodes);
    Write_Const(f, 102, "1");
    Write_Int(f, 103, m->refine_topography);
    Write_Int(f, 104, m->vertical_mesh_size);
    Write_Int(f, 105, m->reduce_timelapse_damping);
    Write_Int(f, 106, m->lsq_single_precision);
    Write_Int(f, 107, m->reference_constraint);
    Write_Int(f, 108, m->potentials_in_ram);
    Write_Const(f, 109, "0");
    Write_Int(f, 110, m->marquardt_occam);
    Write_Real(f, 111, "%.3f", m->marquardt_weight);
    Write_Real(f, 112, "%.5f", m->compression_cutoff);
    Write_Int(f, 113, m->remove_negative_calc);
    Write_Int(f, 114, m->extend_horizontal_filter);
    Write_Int(f, 115, m->ip_same_reference_damping);
    Write_Real(f, 116, "%.3f", m->ip_reference_damping);
    Write_Int(f, 117, m->zero_ip_reference);
    Write_Int(f, 118, m->extra_iterations);
    Write_Int(f, 119, m->use_potential_amplitude);
    Write_Int(f, 120, m->auto_continue);
    Write_Int(f, 121, s->error_scaling);
    // Rows 122 to 129 are written as a whole or not at all. They can be absent because the reader
    // looks for the label of row 122 by phrase; once it has found it, it expects the seven rows
    // after it in this order.
    if (m->electrodes_move > 0) {
        Write_Int(f, 122, m->electrodes_move);
        for (int k = 0; k < 3; ++k) {
            // The label carries the transformed damping in use, the value
            // line the user's damping factor (2 to 100), which the reader
            // takes back.
            fprintf(f, Row_Label[123 + k], m->elec_damping_transformed[k]);
            // The newline in front ends the label line, which was printed without one. The value
            // line must hold elec_damping: with 10 and a transformed value of 0.5, the label ends
            // in 0.500 and the line below reads 10.000.
            fprintf(f, "\n%.3f\n", m->elec_damping[k]);
        }
        Write_Int(f, 126, m->elec_shift_damping_type);
        Write_Int(f, 127, m->read_initial_model);
        Write_Int(f, 128, m->fix_elec_first_iteration);
        Write_Int(f, 129, m->disable_model_smoothness);
    }
    // A group of four that may be missing, like the electrode rows. Leaving it out means that a
    // later read keeps the positivity settings its model already had.
    if (m->positivity_used > 0) {
        Write_Int(f, 130, m->positivity_used);
        Write_Int(f, 131, m->positivity_in_file);
        Write_Int(f, 132, m->positivity_iterations);
        Write_Real(f, 133, "%.4f", m->positivity_overshoot);
    }
    // Closes the file with a short text that is no row. In the tail the reader stops when 100
    // bytes or fewer remain, so it does not take this line for a label.
    fputs("\nEnd of file\n", f);
    // Buffered output may fail only when it reaches the disk, so the stream is flushed before its
    // error state is read. ferror also reports a failure of an earlier write, which the row
    // writers ignore.
    int failed = fflush(f) != 0 || ferror(f) != 0;
    return failed ? 1 : 0;
}

// Puts the safe replacement of the file around Print_Inversion_Settings. Returns 0, or nonzero for
// a missing name, a file that cannot be opened, a failed write or a failed close. The model is not
// const because printing may correct two of its fields.
int Write_Inversion_Settings(Inversion_Model* model, const char* file_name,
                             const Survey_Data* survey)
{
    if (file_name == nullptr || file_name[0] == '\0')
        return 1;
    // Written beside the target under a temporary name and renamed over it
    // once complete: a full disk or a failed write never leaves a truncated
    // settings file where a good one stood.
    Replacement_File out;
    // The target file itself is not opened here. All output goes to out.file until the close at
    // the end.
    if (Open_Replacement_File(file_name, ".XXXXXX", &out) != 0)
        return 1;
    // After a failed print the replacement is given up rather than closed, so an incomplete file
    // does not take the target's place.
    if (Print_Inversion_Settings(model, out.file, survey) != 0) {
        Abandon_Replacement_File(&out);
        return 1;
    }
    // The result of the close is passed on, since the write has succeeded only when this last step
    // has too.
    return Close_Replacement_File(&out);
}

// ---------------------------------------------------------------- reader

namespace {

// The cursor over the whole text of one settings file. A failure (a row that
// was started but has no value line, or a value line that is not a number)
// is kept in status with its message; every later call then does nothing.
struct Ivp_Reader {
    // Borrowed, not owned: it points into the Text_Buffer of Read_Inversion_Settings, which has to
    // stay alive and unchanged while the reader is in use.
    const char* text = nullptr;
    int64_t length = 0;
    // Byte offset of the next unread character. Each row read moves it on, so the order of the
    // calls decides which row a value belongs to. Peek_Line works on a copy, and Find_Phrase may
    // move it backwards.
    int64_t cursor = 0;
    int status = IVP_READ_OK;
    const char* file_name = "";
    // The text of the first failure. Read_Inversion_Settings copies it to settings_text when
    // status is not IVP_READ_OK.
    std::string message;
    // The label line read last, or the rest of the line from a found phrase on. Keyword_Value
    // names it in its error message.
    char label[1024] = "";
    char line[1024] = "";
    // Lines for the report of a successful read. They are collected here and handed over at the
    // end, so a read that fails halfway shows none of them.
    std::vector<std::string> listing;
};

// Records a failure. The format must hold exactly two %s, the first for the file name and the
// second for what.
void Fail(Ivp_Reader* r, const char* format, const char* what)
{
    // The first failure is kept. It is the one that names the row where reading went wrong;
    // anything after it would be a consequence.
    if (r->status != IVP_READ_OK)
        return;
    r->status = IVP_FORMAT_ERROR;
    char text[2048];
    snprintf(text, sizeof text, format, r->file_name, what);
    r->message = text;
}

// Lets the compiler check the arguments against the format: parameter 2 is the format and 3 the
// first value. It stands on a separate declaration because GCC does not accept an attribute in
// this place on a definition.
void List(Ivp_Reader* r, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Does not look at status, so a caller may list a line after a failure; the listing is then
// dropped with the rest. A line longer than 1023 characters is cut.
void List(Ivp_Reader* r, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    r->listing.emplace_back(text);
}

// The value line after a label that has been read: it must begin with a
// number.
double Value_Line(Ivp_Reader* r, const char* label)
{
    // Returning 0.0 without moving the cursor lets callers read row after row and look at status
    // just once at the end. The zeros they store meanwhile go into copies that are thrown away.
    if (r->status != IVP_READ_OK)
        return 0.0;
    int n = Get_Next_Text_Line(r->text, r->line, &r->cursor, r->length, sizeof r->line);
    if (n == 0) {
        Fail(r, "The inversion settings file\n%s\nends before the value of\n\"%s\".", label);
        return 0.0;
    }
    // Tests the first character before parsing, so that text is reported and not read as some
    // number. This is also what catches a lost line: when a label stands where a value belongs,
    // its letter stops the read here.
    if (strchr("+-.0123456789", r->line[0]) == nullptr) {
        Fail(r, "The inversion settings file\n%s\nhas no number after\n\"%s\".", label);
        return 0.0;
    }
    int64_t c = 0;
    // Parses from the start of the value line with an offset of its own, so the reader's cursor
    // stays behind the whole line. Whatever follows the first number is ignored.
    return Get_Next_Float(r->line, &c, n);
}

// One row: its label line (not compared) and its value line.
double Row(Ivp_Reader* r, int row)
{
    // Reads two lines and returns the number from the second. The row number serves only the error
    // messages: it does not look for the row, so calling Row with the right number at the wrong
    // place still returns the value of whichever row comes next.
    if (r->status != IVP_READ_OK)
        return 0.0;
    int n = Get_Next_Text_Line(r->text, r->label, &r->cursor, r->length, sizeof r->label);
    if (n == 0) {
        Fail(r, "The inversion settings file\n%s\nends before the row\n\"%s\".", Row_Label[row]);
        return 0.0;
    }
    return Value_Line(r, Row_Label[row]);
}

// A gate: reads the next label line and tests its first letter. A file that
// ends at a gate simply has no more groups.
bool Gate(Ivp_Reader* r, char letter)
{
    // Takes the label line whether or not the letter matches. After a match the caller therefore
    // reads the first value with Value_Line; calling Row would skip a line pair. After a mismatch
    // the positional stage ends, and the lost line does not matter because the keyword stage sets
    // the cursor anew.
    if (r->status != IVP_READ_OK)
        return false;
    // An end of text gives n = 0 and false without a failure, so a shorter file is valid and the
    // fields of the absent groups keep the values the model had.
    int n = Get_Next_Text_Line(r->text, r->label, &r->cursor, r->length, sizeof r->label);
    return n > 0 && r->label[0] == letter;
}

// The next non-blank line without moving the cursor.
int Peek_Line(Ivp_Reader* r, char* line, int capacity)
{
    // The line is read with a copy of the cursor, so the next Row or Gate sees the same line
    // again.
    int64_t c = r->cursor;
    return Get_Next_Text_Line(r->text, line, &c, r->length, capacity);
}

bool Text_Remains(const Ivp_Reader* r)
{
    // Decides whether another tail row is tried. The margin of 100 bytes is larger than the
    // closing "End of file" text of 13 bytes with its line ends, which would otherwise be read as
    // a label without a value and fail the whole file.
    return r->status == IVP_READ_OK && r->length - r->cursor > 100;
}

// ---- Positional stage

void Read_Rows_1_To_59(Ivp_Reader* r, Inversion_Model* m, Survey_Data* s)
{
    // The first 59 rows are required: a file that ends among them fails. Each Row call takes the
    // next two lines, so a call must not be moved, removed or joined with another in one
    // expression. Rows without a field are still read to step over them.
    m->initial_damping = Clamp_Float(Row(r, 1), 0.01, 0.6);
    // The minimum damping has no fixed upper limit; it may not exceed the initial damping, which
    // is why row 1 has to be stored first. With an initial value of 0.1, a minimum of 0.3 becomes
    // 0.1.
    double v = Row(r, 2);
    if (v < 0.0001)
        v = 0.0001;
    if (v > m->initial_damping)
        v = m->initial_damping;
    m->min_damping = static_cast<float>(v);
    m->line_search = Clamp_Int(Row(r, 3), 0, 1);
    m->convergence_limit = Clamp_Float(Row(r, 4), 0.05, 20.0);
    m->min_rms_change = Clamp_Float(Row(r, 5), 0.01, 10.0);
    m->max_iterations = Clamp_Int(Row(r, 6), 1, 30);
    Row(r, 7);
    m->vh_filter_ratio = Clamp_Float(Row(r, 8), 0.2, 5.0);
    m->x_filter_weight = Clamp_Float(Row(r, 9), 0.1, 100.0);
    m->y_filter_weight = Clamp_Float(Row(r, 10), 0.1, 100.0);
    Row(r, 11);
    m->nenodes = Clamp_Int(Row(r, 12), 2, 4);
    Row(r, 13);
    m->sm = Clamp_Int(Row(r, 14), 0, 1);
    m->damping_depth_factor = Clamp_Float(Row(r, 15), 0.99, 1.25);
    m->topo_modelling = Clamp_Int(Row(r, 16), 0, 3);
    m->topo_damping_factor = Clamp_Float(Row(r, 17), 0.0, 1.0);
    m->topo_trend_removal = Clamp_Int(Row(r, 18), 0, 2);
    m->robust_data = Clamp_Int(Row(r, 19), 0, 1);
    m->data_cutoff = Clamp_Float(Row(r, 20), 0.0001, 0.1);
    m->robust_model = Clamp_Int(Row(r, 21), 0, 1);
    m->model_cutoff = Clamp_Float(Row(r, 22), 0.0001, 1.0);
    Row(r, 23);  // row 51 carries the side-block setting
    Row(r, 24);
    m->thick1 = Clamp_Float(Row(r, 25), 0.05, 10.0);
    m->layer_thickness_factor = Clamp_Float(Row(r, 26), 1.0, 1.8);
    // Read for the report only; no field of the model takes it.
    int half_layers = Integer_Of(Row(r, 27));
    Row(r, 28);
    m->scaledepth = Clamp_Float(Row(r, 29), 0.1, 8.0);
    // Any positive number switches the method on, also 0.5, which a conversion to an integer would
    // have turned into 0.
    m->use_fem = Row(r, 30) > 0 ? 1 : 0;
    // Kept as written (no run limits it; the volume-of-investigation settings set it to 1).
    m->rms_convergence_percent = Clamp_Float(Row(r, 31), -1e30, 1e30);
    m->ohminv = Clamp_Int(Row(r, 32), 0, 2);
    // A second copy of the choice read from the file, beside the field itself.
    m->ohminv_setting = m->ohminv;
    // The row's value is passed over and ip_method is set to 1 whatever the file says.
    Row(r, 33);
    m->ip_method = 1;
    m->ip_proceed_auto = Clamp_Int(Row(r, 34), 0, 1);
    // The wide limits only turn a NaN or an infinity into a finite number. The real limits come
    // from the model's own fields, in the call below.
    m->dampip = Clamp_Float(Row(r, 35), -1e30, 1e30);
    Clamp_IP_Damping_Factor(m);
    m->auto_ip_damping = Clamp_Int(Row(r, 36), 0, 1);
    s->low_potential_cutoff = Clamp_Float(Row(r, 37), 0.000001, 0.005);
    m->limit_resistivity = Clamp_Int(Row(r, 38), 0, 1);
    m->upper_limit_factor = Clamp_Float(Row(r, 39), 3.0, 1e6);
    m->lower_limit_factor = Clamp_Float(Row(r, 40), 1e-6, 0.3333);
    m->reference_type = Clamp_Int(Row(r, 41), 0, 1);
    m->icg = Clamp_Int(Row(r, 42), 0, 2);
    m->ncg_convlim = Clamp_Float(Row(r, 43), 0.001, 0.015);
    m->data_compression = Clamp_Int(Row(r, 44), 0, 1);
    m->use_reference_model = Clamp_Int(Row(r, 45), 0, 1);
    m->reference_model_in_use = m->use_reference_model;
    m->reference_damping = Clamp_Float(Row(r, 46), 0.0001, 1.0);
    Row(r, 47);
    m->timelapse_constraint = Clamp_Int(Row(r, 48), 0, 2);
    Row(r, 49);
    Row(r, 50);
    // 0 to 3, or 5 (truncate the side blocks).
    int side = Clamp_Int(Row(r, 51), 0, 5);
    m->reduce_side_blocks = side == 4 ? 5 : side;
    int first_layer = Clamp_Int(Row(r, 52), 0, 1);
    m->first_layer_damping = first_layer;
    // A factor outside 1 to 100 is not limited but discarded: the factor becomes 1 and the extra
    // damping is switched off, even when row 52 asked for it. For example, 1 in row 52 and 0.5 in
    // row 53 store 0 and 1.0.
    v = Row(r, 53);
    if (v < 1.0 || v > 100.0) {
        m->first_layer_damping_factor = 1.0f;
        m->first_layer_damping = 0;
    } else {
        m->first_layer_damping_factor = static_cast<float>(v);
    }
    s->auto_resort = Clamp_Int(Row(r, 54), 0, 1);
    s->auto_switch = Clamp_Int(Row(r, 55), 0, 1);
    s->auto_positive = Clamp_Int(Row(r, 56), 0, 1);
    m->scale_incomplete_gn = Flag_Or(Row(r, 57), 1);
    Row(r, 58);
    m->uniform_filter_weights = Clamp_Int(Row(r, 59), 0, 1);
    // Once a row has failed, the fields above hold limits applied to 0.0 instead of values from
    // the file, so nothing is listed.
    if (r->status != IVP_READ_OK)
        return;

    List(r, "Initial and minimum damping factor are %.2f and %.2f", m->initial_damping,
         m->min_damping);
    List(r, "Number of iterations to recalculate Jacobian matrix is %d", 10);
    List(r, "Number of nodes between adjacent electrodes is %d", m->nenodes);
    List(r, "Type of data constraint. (0=Normal,1=Robust) %d. Factor for robust data constraint is %.3f",
         m->robust_data, m->data_cutoff);
    List(r, "Number of half-size layers %d. Divide half-size layers vertically (1=YES,0=NO) %d",
         half_layers, 0);
    List(r, "USE LOGARITHM OF APPARENT RESISTIVITY (0=USE LOG OF APPARENT RESISTIVITY, 1=USE "
            "RESISTANCE VALUES, 2=USE APPARENT RESISTIVITY) %u", m->ohminv);
    List(r, "USE AUTOMATIC IP DAMPING FACTOR (YES=1,NO=0) %u", m->auto_ip_damping);
    List(r, "Type of reference resistivity (0=average,1=first iteration) %u", m->reference_type);
    List(r, "Use reference model in inversion (0=No,1=Yes) %d", m->use_reference_model);
    List(r, "Use higher damping for first layer? (0=No,1=Yes) %d", first_layer);
    List(r, "Automatically force apparent resistivity values to be positive (0=No, 1=Yes) %u",
         s->auto_positive);
}

// The gated groups and the tail rows; returns when a gate does not match.
void Read_Later_Rows(Ivp_Reader* r, Inversion_Model* m, Survey_Data* s)
{
    // Rows 60 to 107 come in groups, and a file may stop before any gate. Each gate letter is the
    // first letter of the group's first label in Row_Label: T for row 60, L for 63, O for 65.
    // Changing the start of such a label in the table would make the reader stop there for newly
    // written files.
    if (!Gate(r, 'T'))
        return;
    // The number is kept apart from the stored field, because the report below shows what the file
    // held while the field takes 1 for anything but 0 or 1.
    int compression = Integer_Of(Value_Line(r, Row_Label[60]));
    m->compression_type = (compression == 0 || compression == 1) ? compression : 1;
    m->ip_constraint_type = Flag_Or(Row(r, 61), 0);
    int transform = Integer_Of(Row(r, 62));
    // The value 2 is not a known transform and, like any other stray number, becomes 1. Row 117
    // may still replace the result with 3 in the keyword stage.
    m->ip_transform = (transform == 0 || transform == 1 || transform == 3) ? transform : 1;
    if (r->status != IVP_READ_OK)
        return;
    List(r, "Type of data compression (0=Simple, 1=Aggressive)\n%d\n", compression);
    List(r, "Type of IP transformation %u", m->ip_transform);

    if (!Gate(r, 'L'))
        return;
    // The file holds mV/V and the model a ratio: -50 becomes -0.05. The limits correspond to -100
    // and 50 mV/V here, and to 200 and 900 mV/V for the upper limit.
    m->ip_lower_limit = Clamp_Float(Value_Line(r, Row_Label[63]) / 1000.0, -0.1, 0.05);
    m->ip_upper_limit = Clamp_Float(Row(r, 64) / 1000.0, 0.2, 0.9);

    if (!Gate(r, 'O'))
        return;
    // The value is read and dropped to bring the cursor to the next row. Only the precision after
    // it is used, and that just for the report.
    Value_Line(r, Row_Label[65]);
    int precision = Flag_Or(Row(r, 66), 1);
    if (r->status != IVP_READ_OK)
        return;
    List(r, "Precision of cache optimization routines %d", precision);

    if (!Gate(r, 'U'))
        return;
    Value_Line(r, Row_Label[67]);
    Row(r, 68);
    double factor = Row(r, 69);
    // A factor outside 0.01 to 100 falls back to 1, which leaves a product unchanged, rather than
    // to the nearer limit: 500 gives 1 and not 100.
    m->reference_factor = (factor < 0.01 || factor > 100.0) ? 1.0f : static_cast<float>(factor);
    if (r->status != IVP_READ_OK)
        return;
    List(r, "Reference model resistivity multiplication factor %.3f", m->reference_factor);

    if (!Gate(r, 'D'))
        return;
    Value_Line(r, Row_Label[70]);
    // Replaces what row 3 stored in the same field. A file that ends before this group keeps the
    // value of row 3.
    m->line_search = Flag_Or(Row(r, 71), 0);
    m->approximate_ip = Flag_Or(Row(r, 72), 0);
    m->horizontal_diagonal_filter = Flag_Or(Row(r, 73), 0);
    // The three diagonal filters build on each other: the vertical one brings the horizontal one
    // with it, and the cross-diagonal one brings both. Rows 73, 74, 75 of 0, 0, 1 therefore end as
    // 1, 1, 1. The order matters, since each later row may only raise the flags set before it.
    if (Integer_Of(Row(r, 74)) == 1) {
        m->vertical_diagonal_filter = 1;
        m->horizontal_diagonal_filter = 1;
    } else {
        m->vertical_diagonal_filter = 0;
    }
    if (Integer_Of(Row(r, 75)) == 1) {
        m->vertical_cross_diagonal_filter = 1;
        m->vertical_diagonal_filter = 1;
        m->horizontal_diagonal_filter = 1;
    } else {
        m->vertical_cross_diagonal_filter = 0;
    }
    m->long_elec_mesh = Flag_Or(Row(r, 76), 0);
    m->point_elec_mesh = Flag_Or(Row(r, 77), 0);
    Row(r, 78);

    if (!Gate(r, 'T'))
        return;
    // Overrides the value of row 48, which was read into the same field.
    m->timelapse_constraint = Clamp_Int(Value_Line(r, Row_Label[79]), 0, 2);
    m->cross_time_damping = Clamp_Float(Row(r, 80), 0.0, 10.0);
    if (r->status != IVP_READ_OK)
        return;
    List(r, "Cross time model damping factor %.3f", m->cross_time_damping);

    if (!Gate(r, 'U'))
        return;
    m->use_complex_model = Clamp_Int(Value_Line(r, Row_Label[81]), 0, 1);
    if (r->status != IVP_READ_OK)
        return;
    List(r, "Use complex forward model? %u", m->use_complex_model);

    if (!Gate(r, 'N'))
        return;
    m->nenodes_bor = Clamp_Int(Value_Line(r, Row_Label[82]), 2, 4);
    // These five rows have no field in the model. They are stepped over so that the next gate sees
    // the label of row 88.
    for (int row = 83; row <= 87; ++row)
        Row(r, row);
    if (r->status != IVP_READ_OK)
        return;
    List(r, "Number of nodes between adjacent borehole electrodes %u", m->nenodes_bor);

    if (!Gate(r, 'W'))
        return;
    double weight = Value_Line(r, Row_Label[88]);
    // A weight of zero is taken as not set and becomes 1. Without this step the limits below would
    // turn it into 0.2.
    if (weight == 0.0)
        weight = 1.0;
    m->diagonal_weight = Clamp_Float(weight, 0.2, 5.0);
    Row(r, 89);
    // Stored as 1 whatever row 89 says; the row is read only to move past it.
    m->sparse_electrode_routines = 1;
    Row(r, 90);

    if (!Gate(r, 'U'))
        return;
    m->fast_jacobian = Clamp_Int(Value_Line(r, Row_Label[91]), 0, 1);
    Row(r, 92);
    if (r->status != IVP_READ_OK)
        return;

    // Buffer folder group, recognised by its first label without taking it.
    char peek[1024];
    // This group is optional in the middle of the file, so a Gate would not do: it would swallow
    // the label of row 95 when the group is absent. The label is only looked at, and Row then
    // reads it properly.
    if (Peek_Line(r, peek, sizeof peek) > 0 && peek[0] == 'S') {
        int set = Clamp_Int(Row(r, 93), 0, 1);
        // Row 94 is read by hand because its value is a path. Value_Line accepts only a line that
        // begins like a number and would report the folder as an error.
        int n = Get_Next_Text_Line(r->text, r->label, &r->cursor, r->length, sizeof r->label);
        int f = n > 0 ? Get_Next_Text_Line(r->text, r->line, &r->cursor, r->length, sizeof r->line)
                      : 0;
        // A label without a folder line is a broken row, unlike a file that ends at a gate, and
        // fails the read.
        if (n == 0 || f == 0) {
            Fail(r, "The inversion settings file\n%s\nends before the value of\n\"%s\".",
                 Row_Label[94]);
            return;
        }
        Trim_Trailing_Blanks(r->line);
        // The folder replaces the one in the model only when it is switched on and absolute.
        // Otherwise the old text in buffer_drive stays and just the flag is cleared.
        if (set == 1 && Is_Absolute_Folder(r->line)) {
            snprintf(m->buffer_drive, sizeof m->buffer_drive, "%s", r->line);
            m->set_buffer_drive = 1;
        } else {
            m->set_buffer_drive = 0;
        }
    }

    if (!Gate(r, 'C'))
        return;
    m->model_resolution = Flag_Or(Value_Line(r, Row_Label[95]), 0);
    m->topo_estimate_method = Flag_Or(Row(r, 96), 0);
    if (r->status != IVP_READ_OK)
        return;
    List(r, "Calculate model resolution. %u (0=No, 1=Yes)", m->model_resolution);
    // Row 97 may be missing, so its label is checked by a phrase before the row is taken. When it
    // is absent, the cursor still stands before row 98 and the field keeps its value.
    if (Peek_Line(r, peek, sizeof peek) > 0 && strstr(peek, "IP data") != nullptr) {
        m->apparent_ip_in_res = Row(r, 97) > 0 ? 1 : 0;
        if (r->status != IVP_READ_OK)
            return;
        List(r, m->apparent_ip_in_res == 1 ? "Apparent IP data used in resistivity inversion"
                                           : "Apparent IP data not used in resistivity inversion");
    }

    // From here on the rows are guarded by the amount of text left instead of by a letter, and
    // their labels are not checked. A file that passes this test must hold rows 98 to 101
    // complete, or the read fails.
    if (!Text_Remains(r))
        return;
    Row(r, 98);
    m->direct_ip_jacobian = 1;
    s->use_geofac_error = Flag_Or(Row(r, 99), 0);
    s->geofac_error_cutoff = Clamp_Float(Row(r, 100), 2.5, 50.0);
    int extended = Integer_Of(Row(r, 101));
    // A number outside 0 to 2 means the standard mesh, 0, and not the nearer limit: 7 gives 0.
    // Rows 104 and 105 below are treated in the same way.
    m->extended_mesh_buffer_nodes = (extended >= 0 && extended <= 2) ? extended : 0;
    if (r->status != IVP_READ_OK)
        return;
    List(r, "Use extended boundary nodes for mesh? %u (0=No, 1=Yes)", m->extended_mesh_buffer_nodes);

    if (!Text_Remains(r))
        return;
    Row(r, 102);
    m->refine_topography = Flag_Or(Row(r, 103), 0);
    int mesh_size = Integer_Of(Row(r, 104));
    m->vertical_mesh_size = (mesh_size >= 0 && mesh_size <= 3) ? mesh_size : 0;
    if (!Text_Remains(r))
        return;
    int reduce = Integer_Of(Row(r, 105));
    m->reduce_timelapse_damping = (reduce >= 0 && reduce <= 2) ? reduce : 0;
    if (!Text_Remains(r))
        return;
    m->lsq_single_precision = Flag_Or(Row(r, 106), 0);
    if (!Text_Remains(r))
        return;
    m->reference_constraint = Flag_Or(Row(r, 107), 0);
}

// ---- Keyword stage

// Puts the cursor at the first occurrence of phrase in the whole text and
// takes the rest of that line as the label. False when the phrase is absent.
bool Find_Phrase(Ivp_Reader* r, const char* phrase)
{
    // After a failure no phrase is found, so the groups of the keyword stage are skipped and the
    // first message stays.
    if (r->status != IVP_READ_OK)
        return false;
    std::string_view text(r->text, static_cast<size_t>(r->length));
    // The search starts at the beginning of the text each time, so the groups may stand in any
    // order in the file, and the positional stage may have stopped anywhere. It respects case and
    // takes the first match, so a phrase must not occur in an earlier label: "Type of scaling"
    // alone would already match row 58.
    size_t at = text.find(phrase);
    if (at == std::string_view::npos)
        return false;
    r->cursor = static_cast<int64_t>(at);
    // Reads from the phrase to the end of its line, which leaves the cursor at the value line.
    // Callers go on with Keyword_Value, and with Row for the rows that follow.
    Get_Next_Text_Line(r->text, r->label, &r->cursor, r->length, sizeof r->label);
    return true;
}

double Keyword_Value(Ivp_Reader* r)
{
    // The label shown in an error message is the part of the line from the phrase on, since
    // Find_Phrase did not keep what stood before it.
    return Value_Line(r, r->label);
}

void Read_Keyword_Groups(Ivp_Reader* r, Inversion_Model* m, Survey_Data* s)
{
    // Each group is optional: without its phrase the fields keep the values they had. With the
    // phrase present, a missing or unreadable value fails the whole read, just as in the
    // positional stage.
    if (Find_Phrase(r, "all potentials")) {
        m->potentials_in_ram = Flag_Or(Keyword_Value(r), 0);
        List(r, m->potentials_in_ram == 1
                    ? "Always try to load all potentials into RAM for Jacobian calculations."
                    : "Read potentials from disk file only when needed for Jacobian calculations.");
    }
    if (Find_Phrase(r, "Type of FEM element")) {
        // Only reported. No field of the model takes the element type.
        int element = Integer_Of(Keyword_Value(r));
        List(r, element == 1 ? "Hexahedral elements used for finite-element method"
                             : "Tetrahedral elements used for finite-element method");
    }
    // Two spellings are tried because the search respects case. The second search runs only when
    // the first has found nothing, so the cursor stands at the match in either case.
    if (Find_Phrase(r, "Use combined Marquardt") || Find_Phrase(r, "Use Combined Marquardt")) {
        m->marquardt_occam = Flag_Or(Keyword_Value(r), 0);
        m->marquardt_weight = Clamp_Float(Row(r, 111), 0.01, 1.0);
        if (m->marquardt_occam == 1)
            List(r, "Combined Marquardt and Occam inversion used with weight %.3f",
                 m->marquardt_weight);
        else
            List(r, "Combined Marquardt and Occam inversion not used");
    }
    if (Find_Phrase(r, "compression cut-off")) {
        m->compression_cutoff = Clamp_Float(Keyword_Value(r), 0.0002, 0.01);
        // The same limited value is put into both fields, so they start out equal after a read
        // that finds this row.
        m->compression_cutoff_run = m->compression_cutoff;
        List(r, "Value of data compression cut-off factor %.5f", m->compression_cutoff);
    }
    if (Find_Phrase(r, "remove negative")) {
        m->remove_negative_calc = Flag_Or(Keyword_Value(r), 0);
        List(r, m->remove_negative_calc == 1
                    ? "Negative caluclated apparent resistivity automatically removed when using logarithm"
                    : "Negative caluclated apparent resistivity not automatically removed when using logarithm");
    }
    if (Find_Phrase(r, "range of horizontal")) {
        int extension = Integer_Of(Keyword_Value(r));
        m->extend_horizontal_filter = (extension >= 0 && extension <= 3) ? extension : 0;
        // The report counts one cell more than the number stored: a stored 1 is printed as 2
        // cells.
        if (m->extend_horizontal_filter >= 1)
            List(r, "Range of horizontal filter extended by %u cells", m->extend_horizontal_filter + 1);
        else
            List(r, "Range of horizontal filter not extended");
    }
    if (Find_Phrase(r, "same reference")) {
        m->ip_same_reference_damping = Flag_Or(Keyword_Value(r), 1);
        // Row 116 is read even when its value is not needed, so a damaged row is noticed either
        // way. With the flag at 1 the number is ignored and the damping of row 46 is used, which
        // is why the positional stage has to run first.
        double damping = Row(r, 116);
        m->ip_reference_damping = m->ip_same_reference_damping == 1
                                      ? m->reference_damping
                                      : Clamp_Float(damping, 0.0001, 1.0);
        List(r, m->ip_same_reference_damping == 1
                    ? "Same reference damping factor of %.3f used for I.P. model."
                    : "Different reference damping factor of %.3f used for I.P. model.",
             m->ip_reference_damping);
    }
    if (Find_Phrase(r, "zero reference")) {
        m->zero_ip_reference = Flag_Or(Keyword_Value(r), 1);
        if (m->zero_ip_reference == 1) {
            // Overrides the transform of row 62, so a zero reference goes together with transform
            // 3 whatever that row held. This works because the keyword stage comes after the gated
            // rows.
            m->ip_transform = 3;
            List(r, "Zero I.P. reference model used.");
        }
    }
    if (Find_Phrase(r, "extra iterations")) {
        m->extra_iterations = Clamp_Int(Keyword_Value(r), 0, 15);
        List(r, "Default number of extra iterations to add %u", m->extra_iterations);
    }
    if (Find_Phrase(r, "amplitude of potentials")) {
        m->use_potential_amplitude = Keyword_Value(r) > 0 ? 1 : 0;
        if (m->use_potential_amplitude == 1)
            List(r, "Amplitude of potentials used in apparent resistivity and IP calculations");
    }
    if (Find_Phrase(r, "with large meshes if program"))
        m->auto_continue = Flag_Or(Keyword_Value(r), 1);
    if (Find_Phrase(r, "ype of scaling used"))
        s->error_scaling = Flag_Or(Keyword_Value(r), 0);
    if (Find_Phrase(r, "Allow electrodes positions")) {
        // The phrase begins a block of eight rows. All of them are read even when the flag is 0,
        // and a file that ends inside the block fails.
        m->electrodes_move = Flag_Or(Keyword_Value(r), 0);
        for (int k = 0; k < 3; ++k) {
            // The label line carries another number (the damping in use) and
            // is passed over whole.
            double damping = Row(r, 123 + k);
            float d = Clamp_Float(damping, 0.1, 200.0);
            m->elec_damping[k] = d;
            // Both fields receive the limited user value, so after a read the transformed damping
            // equals the plain one: 10 in the file gives 10 in both.
            m->elec_damping_transformed[k] = d;
        }
        int type = Integer_Of(Row(r, 126));
        m->elec_shift_damping_type = (type >= 0 && type <= 2) ? type : 0;
        m->read_initial_model = Flag_Or(Row(r, 127), 0);
        m->fix_elec_first_iteration = Flag_Or(Row(r, 128), 0);
        m->disable_model_smoothness = Flag_Or(Row(r, 129), 0);
        if (m->electrodes_move > 0)
            List(r, "Variable elctrodes with damping factors %.2f,%.2f,%.2f, constraint type %u, "
                    "initial model type %u",
                 m->elec_damping[0], m->elec_damping[1], m->elec_damping[2],
                 m->elec_shift_damping_type, m->read_initial_model);
    }
    if (Find_Phrase(r, "Positivity constraint used")) {
        // Accepts 0 to 4, not just a flag. The writer puts out the whole group for any value above
        // 0.
        m->positivity_used = Clamp_Int(Keyword_Value(r), 0, 4);
        m->positivity_in_file = Row(r, 131) > 0 ? 1 : 0;
        m->positivity_iterations = Clamp_Int(Row(r, 132), 1, 5);
        m->positivity_overshoot = Clamp_Float(Row(r, 133), 0.005, 0.02);
    }
}

}  // namespace

// Reads the file in three stages on copies of both records: rows 1 to 59, the later groups, then
// the keyword groups. The model and the survey take over the copies only on success. On failure
// the reason is in settings_text and the other settings of the model stay as they were. Returns
// IVP_READ_OK, IVP_CANNOT_OPEN or IVP_FORMAT_ERROR.
int Read_Inversion_Settings(Inversion_Model* model, int listing, const char* file_name,
                            Survey_Data* survey, Window_Handle window)
{
    const char* name = file_name != nullptr ? file_name : "";
    int result = IVP_READ_OK;
    std::vector<std::string> lines;
    Text_Buffer buffer;
    int rc = Read_Text_File(name, &buffer, 1024, 32768);
    if (rc == 1) {
        Error_Beep();
        snprintf(model->settings_text, sizeof model->settings_text, "Cannot find the file %s", name);
        result = IVP_CANNOT_OPEN;
    } else if (rc != 0 || buffer.length <= 49) {
        // A result other than 0 or 1 counts as a format error, and so does a text of 49 bytes or
        // less, which is too short to hold the heading and the required rows.
        Error_Beep();
        snprintf(model->settings_text, sizeof model->settings_text, "IVP file %s format error", name);
        result = IVP_FORMAT_ERROR;
    }

    if (result == IVP_READ_OK) {
        // The whole file is read into copies; the records take them only when
        // every row that was begun could be read.
        Inversion_Model* m = new (std::nothrow) Inversion_Model(*model);
        Survey_Data* s = new (std::nothrow) Survey_Data(*survey);
        Ivp_Reader r;
        r.text = buffer.bytes.data();
        r.length = buffer.length;
        r.file_name = name;
        if (m == nullptr || s == nullptr) {
            r.status = IVP_FORMAT_ERROR;
            r.message = "Not enough memory to read the inversion settings file " + std::string(name);
        } else {
            Get_Next_Text_Line(r.text, r.label, &r.cursor, r.length, sizeof r.label);
            // Compares 18 characters without case, so a heading with more text after it is
            // accepted. A failure set here makes the three stages below do nothing, and they need
            // no test of their own.
            if (strncasecmp(r.label, "Inversion settings", 18) != 0)
                Fail(&r, "%s\nis not an inversion settings file%s.", "");
            r.listing.emplace_back(name);
            Read_Rows_1_To_59(&r, m, s);
            Read_Later_Rows(&r, m, s);
            Read_Keyword_Groups(&r, m, s);
        }
        if (r.status == IVP_READ_OK) {
            // Resistance data are inverted with the incomplete Gauss-Newton method.
            if (m->ohminv == 1 && m->icg == 0)
                m->icg = 2;
            // Set here as well because a file may end before row 89, where the later rows set it.
            m->sparse_electrode_routines = 1;
            *model = *m;
            *survey = *s;
            // An empty text tells that the last read left no message. It is cleared after the
            // copy, which would have brought the old text back.
            model->settings_text[0] = '\0';
            lines.swap(r.listing);
        } else {
            Error_Beep();
            snprintf(model->settings_text, sizeof model->settings_text, "%s", r.message.c_str());
            result = r.status;
        }
        // Runs on both paths, also when one of the allocations failed: deleting a null pointer
        // does nothing in C++.
        delete m;
        delete s;
    }
    // Covers the failures of opening and of reading alike, so a listing then consists of the error
    // message alone.
    if (result != IVP_READ_OK) {
        lines.clear();
        lines.emplace_back(model->settings_text);
    }
    if (listing == 1) {
        Draw_Context* dc = window != nullptr ? Get_Window_DC(window) : nullptr;
        int y = 19;
        for (const std::string& line : lines)
            Print_Report_Line(&y, 19, line.c_str(), dc);
    }
    // Done after a failure too, so the survey always follows the model it is used with. A node
    // count of 0 or less in the model gives 2, the lowest value the reader accepts.
    survey->nenodes = model->nenodes > 0 ? static_cast<uint32_t>(model->nenodes) : 2u;
    return result;
}

// Looks for the default file in the program folder first and then in the shared folder beside it.
// Returns 0 with the path filled in, or 1 with path left untouched.
int Find_Default_Settings_File(const char* program_folder, char* path, size_t capacity)
{
    const char* folder = program_folder != nullptr ? program_folder : "";
    const std::string candidates[] = {
        Make_File_Path(folder, Default_Settings_File_Name),
        Make_File_Path(Make_File_Path(folder, "../share/quorvel"), Default_Settings_File_Name),
    };
    for (const std::string& candidate : candidates) {
        // Opening the file shows that it exists and can be read, which the later read needs. It is
        // closed at once, since only its name is wanted.
        FILE* f = fopen(candidate.c_str(), "rb");
        if (f == nullptr)
            continue;
        fclose(f);
        // The terminating zero needs one byte more than the name: a path of 1023 characters just
        // fits into 1024. A name that does not fit ends the search; it is not cut, because a
        // shortened path would point to another file.
        if (candidate.size() + 1 > capacity)
            return 1;
        memcpy(path, candidate.c_str(), candidate.size() + 1);
        return 0;
    }
    return 1;
}

// Reads the default file without a listing. The caller has to test the result, since the model
// keeps its earlier settings after any failure.
int Read_Default_Inversion_Settings(Inversion_Model* model, const char* program_folder,
                                    Survey_Data* survey, Window_Handle window)
{
    char path[1024];
    // A missing default file is returned as a code without a message box. The box below appears
    // only when a file was found but could not be read.
    if (Find_Default_Settings_File(program_folder, path, sizeof path) != 0)
        return IVP_CANNOT_OPEN;
    int result = Read_Inversion_Settings(model, 0, path, survey, window);
    if (result != IVP_READ_OK) {
        char text[2300];
        // Uses the reason that Read_Inversion_Settings has just left in settings_text, so the box
        // has to be built before another read replaces it.
        snprintf(text, sizeof text, "%s\n\nThe default inversion settings are used instead.",
                 model->settings_text);
        Message_Box(text, "Error Message", BOX_OK | BOX_ICON_EXCLAMATION);
    }
    return result;
}
