// The Jacobian steps that follow a forward model, which jacobian/ hands down
// at start-up (Install_Jacobian_Steps, jacobian/forward_jacobian_call.h): the
// forward model calls them through these pointers once its calculated data
// are known, so that it calls no folder above it. A step not installed fails
// the forward model that asks for it (result 1, no Jacobian).
#pragma once

#include <cstdint>

#include "platform/window_types.h"

struct Forward_Model_Data;
struct Inversion_Model;
struct Run_Report;
struct Survey_Data;
struct System_Info_Record;

// What the forward model hands the resistivity Jacobian steps.
struct Forward_Jacobian_Request {
    System_Info_Record* si = nullptr;
    Survey_Data* survey = nullptr;
    Inversion_Model* model = nullptr;
    Forward_Model_Data* fd = nullptr;
    const char* jacobian_path = nullptr;  // the re-sorted Jacobian file
    const float* weights = nullptr;       // data weights (resistance data)
    const float* data_errors = nullptr;
    const float* model_res = nullptr;
    const float* calc = nullptr;
    const float* misfit = nullptr;
    int ndata = 0;
    float eps = 0;                        // robust cut-off
    Window_Handle window = nullptr;
    // The array code that decides the electrodes of a datum; -1: the
    // survey's. The borehole model gives 11, as its four-electrode data use
    // all four electrodes whatever the data set's code.
    int array_code = -1;
    Run_Report* report = nullptr;         // takes the messages of the steps, for the run to show
};

// What the complex (IP) forward model hands the complex Jacobian steps.
struct Forward_Complex_Jacobian_Request {
    System_Info_Record* si = nullptr;
    Survey_Data* survey = nullptr;
    Inversion_Model* model = nullptr;
    Forward_Model_Data* fd = nullptr;
    const float* weights = nullptr;       // data weights (resistance data)
    const float* data_errors = nullptr;   // resistivity part, IP part from ndata_all
    const float* model_res = nullptr;
    const float* model_ip = nullptr;
    const float* calc = nullptr;          // apparent resistivities
    const float* calc_ip = nullptr;       // apparent IP values
    const float* diff_re = nullptr;       // per datum, for unit currents
    const float* diff_im = nullptr;
    const float* factor = nullptr;        // per datum geometric factor
    int ndata = 0;
    Window_Handle window = nullptr;
    Run_Report* report = nullptr;         // takes the messages of the steps, for the run to show
};

struct Forward_Jacobian_Steps {
    // The resistivity Jacobian (Forward_Model_Jacobian_Steps).
    int (*resistivity)(const Forward_Jacobian_Request* request) = nullptr;
    // The complex Jacobian (Forward_Model_Complex_Jacobian_Steps).
    int (*complex)(const Forward_Complex_Jacobian_Request* request) = nullptr;
    // The resistivity block of a joint complex Jacobian into the resistivity
    // Jacobian file (Read_Save_Complex_Jacobian).
    int (*complex_resistivity_block)(const System_Info_Record* si, Inversion_Model* model, int series, int64_t n,
                                     int64_t m, float* mean, Run_Report* report) = nullptr;
};

extern Forward_Jacobian_Steps Installed_Jacobian_Steps;
