// A small survey record with every array allocated, for the data set tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "dataset/electrode_checks.h"
#include "shell/survey_data.h"

struct Test_Survey {
    std::unique_ptr<Survey_Data> record = std::make_unique<Survey_Data>();
    Survey_Data* s = record.get();

    explicit Test_Survey(int data_points = 400, int electrodes = 400)
    {
        Survey_Limits limits;
        limits.data_points = data_points;
        limits.electrode_positions = electrodes;
        limits.point_electrodes = 64;
        limits.long_electrodes = 8;
        limits.time_series = 12;
        limits.boreholes = 4;
        limits.borehole_electrodes = 16;
        limits.fixed_regions = 4;
        EXPECT_EQ(Init_Survey_Data_Record(s), 0);
        EXPECT_EQ(Allocate_Data_Arrays(s, &limits), 0);
    }
    ~Test_Survey()
    {
        Free_Point_Electrode_Nodes(s);
        Release_Survey_Data_Record(s);
    }
    Test_Survey(const Test_Survey&) = delete;
    Test_Survey& operator=(const Test_Survey&) = delete;

    // Appends a datum of nelec electrodes (positions x, y, z per electrode in
    // the order C1, C2, P1, P2; C2 and P2 ignored when absent) as datum i.
    void Set_Datum(int i, int nelec, const double c1[3], const double c2[3], const double p1[3],
                   const double p2[3])
    {
        static const double none[3] = {0, 0, 0};
        if (!c2)
            c2 = none;
        if (!p2)
            p2 = none;
        s->data_nelec[i] = nelec;
        s->c1_x[i] = c1[0], s->c1_y[i] = c1[1], s->c1_z[i] = c1[2];
        s->c2_x[i] = c2[0], s->c2_y[i] = c2[1], s->c2_z[i] = c2[2];
        s->p1_x[i] = p1[0], s->p1_y[i] = p1[1], s->p1_z[i] = p1[2];
        s->p2_x[i] = p2[0], s->p2_y[i] = p2[1], s->p2_z[i] = p2[2];
    }
    // Electrodes on the x axis at the surface.
    void Set_Line_Datum(int i, int nelec, double c1, double c2, double p1, double p2)
    {
        const double a[3] = {c1, 0, 0}, b[3] = {c2, 0, 0}, c[3] = {p1, 0, 0}, d[3] = {p2, 0, 0};
        Set_Datum(i, nelec, a, b, c, d);
    }
};
