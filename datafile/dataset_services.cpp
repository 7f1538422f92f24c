// Weak stand-ins for data set services not yet built in dataset/ (see
// datafile/dataset_services.h). They leave the record consistent and compute
// nothing the reader depends on.
#include "datafile/dataset_services.h"

#include <cstring>

#include "shell/survey_data.h"

__attribute__((weak)) void Classify_Array_Alignment(Survey_Data* survey)
{
    if (survey->misaligned && survey->num_data > 0)
        std::memset(survey->misaligned, 0, sizeof(int32_t) * static_cast<size_t>(survey->num_data));
}

__attribute__((weak)) void Trapezoidal_Grid_Slope_Statistics(Survey_Data*) {}
