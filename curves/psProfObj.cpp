/*
 * Builds an empty profile with its own data array and info dictionary; the type and save calls
 * only raise EAbstractError.
 */
#include "curves/psProfObj.h"

#include "curves/psProfMan.h"
#include "kernel/ModTree.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"

namespace vo {

TProfile::TProfile(TModelManager* AModels)
    : TZezDataObject(AModels), FProfileData(MakeRef<TSLArray>()), FProfileInfo(MakeRef<TSLDictionary>()) {
    ModifiedIndex = 27;
    NoModifiedIndex = 18;
    FModel->SetImageIndex(18);
    // The manager is asked once, here, so one installed later gives this node no view.
    if (ProfileManager()) FModel->SetView(ProfileManager()->ProfileView());
}

TProfile::~TProfile() = default;

MyAnsiString TProfile::ObjectType() const { throw EAbstractError(); }
void TProfile::SaveInfoToDict(TSLDictionary&) const { throw EAbstractError(); }
void TProfile::SaveDataToDict(TSLDictionary&) const { throw EAbstractError(); }

} // namespace vo
