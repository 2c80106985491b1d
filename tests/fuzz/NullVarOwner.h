#pragma once
// An owner of variables that records nothing: the variable decoders' fuzz
// targets need one and look only at the variables.
#include "parameters/varItem.h"

namespace vo::fuzz {

class TNullVarOwner : public TVarItemOwner {
public:
    void BeginUpdate() override {}
    void EndOfUpdate() override {}
    void AddChangeInfo(TVariableChangeInfo) override {}
    bool GetUpdateRunning() const override { return false; }
    void SetUpdateRequest() override {}
    TDeviceUnit* GetUnitWithUUID(std::int32_t) const override { return nullptr; }
};

} // namespace vo::fuzz
