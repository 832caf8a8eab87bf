// RecordReceiver.h - what the readers of a knowledge base that decode it as
// they read it (JsonRecordReader.h, CsvRecordReader.h) hand on, one record
// at a time, in the order of the input.
#ifndef TEVO_TOOL_FORMATS_RECORDRECEIVER_H
#define TEVO_TOOL_FORMATS_RECORDRECEIVER_H

#include <optional>
#include <string>

#include "TEVORepository.h"
#include "formats/InputProblems.h"

namespace tevo::tool {

class RecordReceiver {
public:
    virtual ~RecordReceiver() = default;

    // Notes that the input gives the code or name `name` (codes and names
    // share one set) at `place` ("errors[3]", "line 4"), also for a record
    // with faults. Returns the place noted with it the first time when the
    // input gave it before (the name keeps that place), else nullopt.
    virtual std::optional<std::string> Claim(const std::string& name, const std::string& place) = 0;

    // A record read without any fault, its code or name claimed for the
    // first time. `place` names it in messages ("errors[3]"; empty for a
    // row of CSV, which `at` names), `at` is where it starts in the input.
    // The receiver may take the record's contents.
    virtual void Error(_TEVOREPOSITORY_INFO& record, const std::string& place, const TextPosition& at) = 0;
    virtual void Function(_TEVOFUNCTION_INFO& function, const std::string& place, const TextPosition& at) = 0;
};

}  // namespace tevo::tool

#endif
