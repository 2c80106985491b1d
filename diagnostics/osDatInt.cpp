/*
 * Converts oscilloscope items to and from storage dictionaries and writes recordings as CSV text.
 * Execute serves configuration files, finding items by name and storing them with OsciItemRecord;
 * RecordingDict and ImportRecordingDict do the same for a single recording. Both record kinds are
 * built with the same helpers for settings, display and channels. An import validates first, then
 * takes over the settings, fixes the time base and start time, and loads the samples last.
 */
#include "diagnostics/osDatInt.h"

#include "diagnostics/osOscSrv.h"
#include "kernel/CsServices.h"
#include "kernel/ExeCtrl.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Sto.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace vo {

namespace {

// Deletes an existing entry first, so that saving twice into the same dictionary replaces the
// value.
void Put(TSLDictionary& D, std::string_view Key, TSLObject* Obj) {
    if (D.GetNameExists(Key)) D.DelObjWithName(Key);
    D.SetObjWithName(Key, Obj);
}

TRef<TSLArray> ChannelArray(const TOsciClient& Item, int Count) {
    TRef<TSLArray> arr = MakeRef<TSLArray>();
    for (int i = 0; i < Count; ++i) {
        TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
        const TChanData& ch = Item.GetChannel(i);
        // A channel that is off still adds its empty dictionary. The position in the array is the
        // channel number, and skipping one would shift the later channels on import.
        if (ch.ChannelOn()) ch.ExportData(d.Get());
        arr->AddObject(d.Get());
    }
    return arr;
}

TRef<TSLDictionary> Settings(const TGeneralSettings& S) {
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    S.SaveDataToDict(*d);
    return d;
}

TRef<TSLDictionary> Display(const TDisplaySettings& S) {
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    S.SaveDataToDict(*d);
    return d;
}

// A number in the general format with up to 15 significant digits: fixed
// notation where it fits, else a mantissa and "E" with the exponent without
// leading zeros ("1E-5").
MyAnsiString Number(double X) {
    // 15 digits with sign, point and a three-digit exponent take at most 22 characters, so the
    // buffer has room to spare.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15G", X);
    MyAnsiString s = buf;
    const auto e = s.find('E');
    // Fixed notation ends here, as do infinities and NaN, whose texts contain no "E".
    if (e == MyAnsiString::npos) return s;
    MyAnsiString mant = s.substr(0, e), exp = s.substr(e + 1);
    MyAnsiString sign;
    // Splits off the sign so the leading zeros can be dropped: "1E-05" becomes "1E-5", and "1E+20"
    // becomes "1E20" because a plus is not kept.
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
        if (exp[0] == '-') sign = "-";
        exp.erase(0, 1);
    }
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    return mant + "E" + sign + exp;
}

} // namespace

// ------------------------------------------------------------------ item record

TRef<TSLDictionary> OsciItemRecord(const TOsciClient& Item) {
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    d->SetObjWithName("Comment", MakeRef<TSLString>(Item.Comment()).Get());
    d->SetObjWithName("GeneralSettings", Settings(Item.GeneralSettings()).Get());
    d->SetObjWithName("DisplaySettings", Display(Item.DisplaySettings()).Get());
    TRef<TSLDictionary> descr = MakeRef<TSLDictionary>();
    // An item without a service is described by the default values, so the record has all its keys
    // either way.
    const TOsciDescription& od = Item.OsciService() ? Item.OsciService()->Description() : DefaultOsciDescription;
    descr->SetObjWithName("AddrRes", MakeRef<TSLLongint>(od.AddrRes).Get());
    descr->SetObjWithName("IncrTime", MakeRef<TSLDouble>(od.IncrTime).Get());
    descr->SetObjWithName("MaxBufSize", MakeRef<TSLLongint>(od.MaxBufSize).Get());
    descr->SetObjWithName("ChanCount", MakeRef<TSLLongint>(od.ChanCount).Get());
    descr->SetObjWithName("TrigChanCount", MakeRef<TSLLongint>(od.TrigChanCount).Get());
    d->SetObjWithName("OsciDescription", descr.Get());
    // The smaller count keeps the channel index valid for the item: with 4 channels in the service
    // and 8 in the item, 4 are stored.
    const int n = Item.OsciService() ? std::min(Item.OsciService()->GetNumOfChan(), Item.GetChanCount())
                                     : Item.GetChanCount();
    d->SetObjWithName("ChanDataArray", ChannelArray(Item, n).Get());
    return d;
}

// ------------------------------------------------------------------ data interface

TOsciDataInterface::TOsciDataInterface(TOsciService& AOwner) : FOwner(AOwner) { SetCaption(OsciTypeName); }

MyAnsiString TOsciDataInterface::GetTypeName(int AIndex) {
    // There is a single type, so 0 is the only valid index.
    if (AIndex != 0) throw Exception("index out of bounds");
    return OsciTypeName;
}

int TOsciDataInterface::GetDataCount() { return FOwner.GetClientsCount(); }

// The name set here is the key by which command 2 of Execute finds the item again. AIndex counts
// the service's clients, as GetDataCount does.
void TOsciDataInterface::GetDataInfo(int AIndex, TDataItem& ADataItem) {
    const TOsciClient& item = FOwner.GetClient(AIndex);
    ADataItem.SetDataName(item.Name());
    ADataItem.SetDataPath(OsciTypeName);
    ADataItem.SetTypeName(OsciTypeName);
    ADataItem.SetVersion(1);
}

void TOsciDataInterface::Execute(TExecuteControl& ExecCtrl) {
    // Set before anything else, so the early returns below leave the status at 0 as well.
    ExecCtrl.SetStatus(0);
    // Null when the control carries no data item. Only commands 2 and 3 need one and test for it;
    // 4 and 7 work without.
    auto* item = dynamic_cast<TDataItem*>(ExecCtrl.Data());
    switch (ExecCtrl.Command()) {
    case 2: {
        if (!item || !item->DataDict()) return;
        const int i = FOwner.GetClientIndex(item->GetDataName());
        // A negative index means that no item has this name; nothing is written then.
        if (i < 0) return;
        Put(*item->DataDict(), "Data", OsciItemRecord(FOwner.GetClient(i)).Get());
        return;
    }
    case 3: {
        if (!item || !item->DataDict()) return;
        auto* data = dynamic_cast<TSLDictionary*>(item->DataDict()->FindObjWithName("Data"));
        // Without a "Data" dictionary no item is added.
        if (!data) return;
        FOwner.AddClient(item->GetDataName(), data, true);
        return;
    }
    // Commands 4 and 7 belong together: each update opened here has to be closed by the other.
    case 4: FOwner.Provider().BeginUpdate(); return;
    case 7: FOwner.Provider().EndOfUpdate(); return;
    default: return;
    }
}

// ------------------------------------------------------------------ recording file

TRef<TSLDictionary> TOsciClient::RecordingDict() const {
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    TRef<TSLDictionary> info = MakeRef<TSLDictionary>();
    info->SetObjWithName("Version", MakeRef<TSLLongint>(OsciFileVersion).Get());
    info->SetObjWithName("Type", MakeRef<TSLString>(OsciFileType).Get());
    d->SetObjWithName("Info", info.Get());
    d->SetObjWithName("Comment", MakeRef<TSLString>(FComment).Get());
    // Takes the active settings, the set that the CSV export reads too, whereas the item record
    // stores what GeneralSettings() returns.
    d->SetObjWithName("GeneralSettings", Settings(*FActGeneralSettings).Get());
    d->SetObjWithName("DisplaySettings", Display(*FDisplaySettings).Get());
    d->SetObjWithName("ChanDataArray", ChannelArray(*this, GetChanCount()).Get());
    return d;
}

void TOsciClient::ExportDataToFile(TSLStorageObject& SLObj) const { SLObj.SetData(RecordingDict().Get()); }

void TOsciClient::ImportDataFromFile(TSLStorageObject& SLObj) {
    auto* d = dynamic_cast<TSLDictionary*>(SLObj.GetData());
    // A root that is not a dictionary is refused before the item is touched.
    if (!d) throw Exception(MyAnsiString(ClassName()) + ".ImportDataFromFile: not an oscilloscope data file");
    ImportRecordingDict(*d);
}

void TOsciClient::ImportRecordingDict(const TSLDictionary& Dict) {
    // These checks come before the first assignment, so a refused file leaves the item unchanged.
    // An "Info" that is no dictionary or lacks a "Type" string is refused like a wrong type.
    if (TSLObject* o = Dict.FindObjWithName("Info")) {
        auto* info = dynamic_cast<TSLDictionary*>(o);
        auto* type = info ? dynamic_cast<TSLString*>(info->FindObjWithName("Type")) : nullptr;
        if (!type || type->GetStringValue() != OsciFileType)
            throw Exception(MyAnsiString(ClassName()) + ".ImportDataFromFile: not an oscilloscope data file");
        // A missing version is accepted; with OsciFileVersion at 1, version 1 passes and 2 is
        // refused.
        if (auto* v = dynamic_cast<TSLLongint*>(info->FindObjWithName("Version"));
            v && v->GetLongintValue() > OsciFileVersion)
            throw Exception(MyAnsiString(ClassName()) + ".ImportDataFromFile: file version " +
                            std::to_string(v->GetLongintValue()) + " is not supported");
    }
    // Without a comment in the file the item keeps its present one.
    if (auto* c = dynamic_cast<TSLString*>(Dict.FindObjWithName("Comment"))) FComment = c->GetStringValue();
    // The recording's own time base: the increment time of the drive that
    // made it, when the file names one.
    double incr = 0.0;
    if (auto* g = dynamic_cast<TSLDictionary*>(Dict.FindObjWithName("GeneralSettings"))) {
        TGeneralSettings tmp(g);
        FGeneralSettings->SetProperties(tmp);
        // A channel the file does not list was not part of that recording:
        // it must not stay on with the samples of an earlier one.
        for (int c = tmp.GetChanSetCount(); c < FGeneralSettings->GetChanSetCount(); ++c)
            FGeneralSettings->GetChannelSettings(c).FChannelOn = false;
        // Asks for the key as well as the value, so that an increment time the file did not supply
        // is never taken for the recording's own. Otherwise incr stays 0, which selects the other
        // branch below.
        if (g->FindObjWithName("IncrTime") && tmp.IncrTime() > 0.0) incr = tmp.IncrTime();
        // The file stores names, not captions.
        CaptionImportedVariables();
    }
    if (auto* g = dynamic_cast<TSLDictionary*>(Dict.FindObjWithName("DisplaySettings"))) {
        TDisplaySettings tmp(g);
        FDisplaySettings->SetProperties(tmp);
    }
    if (incr > 0.0)
        ActivateWith(incr);
    else
        SaveActSetInfo();
    // The first sample lies where the recording's pretrigger or delay put
    // it, not where the item's previous recording began.
    FStartTime = GetDelayPeriods() * GetSampleTime();
    // All channels get the same start, including those the file does not list. For example, -100
    // delay periods at a sample time of 0.001 put the first sample at -0.1.
    for (int i = 0; i < GetChanCount(); ++i) GetChannel(i).SetStartTime(FStartTime);
    if (auto* arr = dynamic_cast<TSLArray*>(Dict.FindObjWithName("ChanDataArray")))
        // Elements beyond the device's channels have nowhere to go.
        for (int i = 0; i < arr->GetCount() && i < GetChanCount(); ++i)
            GetChannel(i).ImportData(dynamic_cast<TSLDictionary*>(arr->GetObjAtIndex(i)));
    // Set last, so an exception on the way does not mark the data as valid.
    FValidData = true;
}

// ------------------------------------------------------------------ CSV

MyAnsiString TOsciClient::ExportDataToCSV() const {
    const TGeneralSettings& s = *FActGeneralSettings;
    // The smaller count keeps the index valid for both the channels and the channel settings.
    const int n = std::min(GetChanCount(), s.GetChanSetCount());
    // The header and the rows list the same channels: below the channel
    // count, on.
    std::vector<int> on;
    for (int c = 0; c < n; ++c)
        if (GetChannel(c).ChannelOn()) on.push_back(c);
    // Fields are separated by commas, with none after the last. Two
    // channels that show the same variable get their channel numbers, so
    // that every column says which channel it holds.
    std::vector<MyAnsiString> names;
    // All titles are collected before the header is written, because finding duplicates needs the
    // complete list.
    for (int c : on) {
        names.push_back(OsciVariableTitle(s.GetChannelSettings(c)));
    }
    MyAnsiString out = "Time(s)";
    for (std::size_t k = 0; k < on.size(); ++k) {
        const TChannelSettings& ch = s.GetChannelSettings(on[k]);
        out += "," + names[k];
        // The count includes the column itself, hence more than 1. Channel numbers start at 1
        // here: if channels 0 and 2 both show "Speed", the columns are "Speed [channel 1]" and
        // "Speed [channel 3]".
        if (std::count(names.begin(), names.end(), names[k]) > 1)
            out += " [channel " + std::to_string(on[k] + 1) + "]";
        if (!ch.FVarUnit.Str().empty()) out += "(" + ch.FVarUnit.Str() + ")";
    }
    out += "\r\n";
    // One time axis serves all columns, taken from channel 0 even when that channel is off.
    const double step = GetChanCount() > 0 ? GetChannel(0).TimePerIndex() : 0.0;
    for (int i = 0; i < s.NrOfSamples(); ++i) {
        // Each time is computed from the row index instead of being summed up, so rounding errors
        // do not accumulate. With start -1 and step 0.5, row 3 is 0.5.
        out += Number(FStartTime + i * step);
        for (int c : on) {
            const TChanData& ch = GetChannel(c);
            out += ",";
            // A channel with fewer values leaves its field empty; the comma is already written, so
            // later columns stay in place.
            if (i < ch.GetNumberOfValues()) out += Number(ch.GetData(i));
        }
        out += "\r\n";
    }
    return out;
}

void TOsciClient::ExportDataToCSVFile(std::ostream& TextFile) const {
    // The text already holds CR LF line ends. A stream opened in text mode on Windows would expand
    // each LF again, so binary mode is needed to keep them.
    const MyAnsiString text = ExportDataToCSV();
    TextFile.write(text.data(), static_cast<std::streamsize>(text.size()));
}

} // namespace vo
