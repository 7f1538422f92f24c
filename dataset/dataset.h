// Data set checks and derived quantities of a loaded survey data set.
#pragma once

#include "dataset/coordinate_transforms.h"
#include "dataset/data_selection.h"
#include "dataset/electrode_checks.h"
#include "dataset/electrode_separations.h"
#include "dataset/elevation.h"
#include "dataset/error_estimates.h"
#include "dataset/geometric_factors.h"
#include "dataset/temperature.h"
#include "dataset/time_series.h"
