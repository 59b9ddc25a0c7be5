#pragma once

#include <algorithm>
#include <vector>

// The middle of the repetitions' figures, or the mean of the two middle ones when their count is
// even: the figure that one run disturbed by other work on the machine does not move. `values`
// holds at least one figure.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
