#pragma once
// A motion profile: a second kind of data object of a device, kept by the
// profile service. Only its creation exists; saving and opening are not
// built and raise the abstract-call error. Nothing in the program makes a
// profile yet. GUI thread only.
#include "curves/ocObjCnt.h"
#include "storagelib/RefObj.h"
#include <utility>

namespace vo {

class TSLArray;

class TProfile : public TZezDataObject {
public:
    // A new empty profile (CreateNew): its node with image 18, empty info
    // dictionary and data array.
    explicit TProfile(TModelManager* AModels = nullptr);
    ~TProfile() override;

    const char* ClassName() const override { return "TProfile"; }
    // Abstract: raise EAbstractError.
    MyAnsiString ObjectType() const override;
    void SaveInfoToDict(TSLDictionary& ObjInfo) const override;
    void SaveDataToDict(TSLDictionary& ObjData) const override;

    TSLArray& ProfileData() const { return *FProfileData; }
    TSLDictionary& ProfileInfo() const { return *FProfileInfo; }
    TObject* ProfileService() const { return FProfileService; }
    void SetProfileService(TObject* Value) { FProfileService = Value; }

private:
    TObject* FProfileService = nullptr;
    TRef<TSLArray> FProfileData;
    TRef<TSLDictionary> FProfileInfo;
};

} // namespace vo
