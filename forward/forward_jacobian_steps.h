// The Jacobian steps that follow a forward model, which jacobian/ hands down
// at start-up (Install_Jacobian_Steps, jacobian/forward_jacobian_call.h): the
// forward model calls them through these pointers once its calculated data
// are known, so that it calls no folder above it. A step not installed fails
// the forward model that asks for it (result 1, no Jacobian).
#pragma once

#include <cstdint>

struct Forward_Jacobian_Request;
struct Forward_Complex_Jacobian_Request;
struct Inversion_Model;
struct Run_Report;
struct System_Info_Record;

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
