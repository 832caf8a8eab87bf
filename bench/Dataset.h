// Dataset.h - the generated knowledge bases the benchmarks run on.
//
// A dataset is a pure function of its size and a fixed seed: record i is the
// same on every machine and in every run. Texts are plain ASCII words: titles
// 20-60 bytes, descriptions 80-400, resolution steps 30-150, one to eight
// steps a record; error kinds, models and model types spread over their
// ranges. The function catalogue has 1,000 functions with use counts.
#ifndef TEVO_BENCH_DATASET_H
#define TEVO_BENCH_DATASET_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "TEVORepository.h"

namespace tevo::bench {

class Dataset {
public:
    static constexpr std::size_t kFunctions = 1000;

    explicit Dataset(std::size_t errors, std::size_t functions = kFunctions);

    std::size_t Errors() const { return m_errors; }
    std::size_t Functions() const { return m_functions; }

    // The code of record `i` (0 <= i < Errors() <= 1,000,003); codes are unique.
    std::string Code(std::size_t i) const;
    // The error kind of record `i`; its code's prefix names it.
    tagErrorType Kind(std::size_t i) const;
    // Record `i` as stored.
    _TEVOREPOSITORY_INFO Error(std::size_t i) const;
    // Record `i` with other texts and steps (of the same spread), version by
    // version: what a modification writes.
    _TEVOREPOSITORY_INFO Variant(std::size_t i, std::uint64_t version) const;
    // A record whose code is not in the dataset (`j` tells them apart).
    _TEVOREPOSITORY_INFO Extra(std::size_t j) const;
    // A code that is not in the dataset.
    std::string MissingCode(std::size_t j) const;

    std::string FunctionName(std::size_t i) const;
    // Function `i` with the use count it is stored with.
    _TEVOFUNCTION_INFO Function(std::size_t i) const;

    // A sequence of record indexes spread over the whole dataset, the same in
    // every run, for choosing which record an iteration uses.
    std::size_t Pick(std::size_t n) const;

private:
    _TEVOREPOSITORY_INFO Record(std::string code, std::uint64_t stream) const;

    std::size_t m_errors;
    std::size_t m_functions;
};

// Stores the whole dataset through `repository` inside one write transaction
// of `store` (the store the repository works on): every record, then every
// function with its use count, as the tool's import does. Returns 0 or the
// first failure.
long FillRepository(const Dataset& data, CTEVORepository& repository, CCryptConfigFile& store);

// The dataset in the tool's JSON interchange format, as the tool's export
// writes it.
std::string KnowledgeBaseJson(const Dataset& data);

}  // namespace tevo::bench

#endif
