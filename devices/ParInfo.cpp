/*
 * Finds a device's parameter service by name and turns its identification parameters into caption
 * and value rows for display, and builds a parameter's tree path.
 */
#include "devices/ParInfo.h"

#include "devices/DevMan.h"
#include "platform/Exception.h"

namespace vo {

TParameterInfoService* DeviceParameterInfo(TDevice& Device) {
    if (!Device.ServiceExists("ParameterService"))
        return nullptr;
    // A service of another class gives nullptr, the same answer as no service.
    return dynamic_cast<TParameterInfoService*>(&Device.GetService("ParameterService"));
}

std::vector<TDeviceInfoRow> DeviceInfoRows(TParameterInfoService& Service) {
    std::vector<TDeviceInfoRow> rows;
    for (int32_t upid : DeviceInfoUPIDs) {
        TParameterInfo* p = Service.FindInfoParameter(upid);
        if (!p)
            continue;
        TDeviceInfoRow row{p->GetCaption(), {}, p};
        switch (p->InfoKind()) {
        case TParameterInfoKind::pkString:
        case TParameterInfoKind::pkEnumDir16:
            // Asked first because GetStrValue raises an exception without a value.
            if (!p->HoldsValue())
                row.Value = DeviceInfoNotValid;
            else if (p->InfoKind() == TParameterInfoKind::pkString)
                row.Value = p->GetStrValue();
            else
                row.Value = p->SelectedEntryCaption();
            break;
        // Continues the outer loop, so no row is added.
        case TParameterInfoKind::pkOther: continue;
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Caption "Drive1" and path "Motor\Speed" give "Project:\\Drive1\Parameters\Motor\Speed".
MyAnsiString DeviceParameterPath(const TDevice& Device, const TParameterInfo& Parameter) {
    return "Project:\\\\" + Device.GetModelCaption() + "\\Parameters\\" + Parameter.GetPath();
}

} // namespace vo
