// The CDF that the exchange library's CDF writer or reader has open.
#pragma once

#include "kcdf.h"
#include "kve_int.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kve_cdf {
extern std::unique_ptr<kcdf::File> current;
}

// Bytes that reading the CDF a handle holds builds into a data set: in all,
// and per variable in *perVar (its record, all its values and its
// attributes); the rest is its global attributes.  SIZE_MAX for a variable
// whose values the read cannot take in one piece.  The reader takes these
// very bytes from what kcdf::max_file_bytes leaves after the module.
size_t KvCDFReadBytes(const kcdf::File &file, std::vector<size_t> *perVar);
