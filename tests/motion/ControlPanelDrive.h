#pragma once
// A program folder for the control panel tests: a copy of the program's
// data folder, whose vx41 description (VxMotion_Std_V1S2) carries the
// control panel's parameters and variables like the shared one, with room
// for extra variable rows and for leaving rows out (a drive that lacks
// them), and the simulated vx41 with the values of those rows.
#include "platform/FileNames.h"
#include "tests/support/DataDir.h"
#include "tests/support/TempFolder.h"
#include "tools/drivesim/SimDescriptions.h"
#include "tools/drivesim/SimDriveFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vo::test {

class TControlPanelProgramDir {
public:
    // ExtraVariableRows go after the description's last variable; the rows of
    // every description that hold one of DropRows' texts are left out (a
    // drive that lacks them).
    explicit TControlPanelProgramDir(const std::string& ExtraVariableRows = "",
                                     const std::vector<std::string>& DropRows = {})
        : Path(FFolder.Path()) {
        namespace fs = std::filesystem;
        const fs::path data = DataDir();
        fs::copy(data / "Firmware", Path / "Firmware", fs::copy_options::recursive);
        fs::copy(data / "MCData", Path / "MCData", fs::copy_options::recursive);
        const fs::path in2 = Path / "Firmware" / "VxMotion_Std_V1S2.IN2";
        std::stringstream ss;
        ss << std::ifstream(in2, std::ios::binary).rdbuf();
        Text = ss.str();
        const std::size_t vars = Text.find("  /VariableArray [A");
        const std::size_t end = Text.find("\n  ]", vars);
        Text.insert(end + 1, ExtraVariableRows);
        std::ofstream(in2, std::ios::binary) << Text;
        if (!DropRows.empty())
            for (const auto& file : fs::recursive_directory_iterator(Path / "Firmware"))
                if (file.path().extension() == ".IN2") Drop(file.path(), DropRows);
    }
    MyAnsiString Stored() const { return RealPathToStored(Path) + "\\"; }

    // The sample drive vx41 (MC Tree ID 1377 = 2: the X4 IO layout of tree 2)
    // with the values of the extra rows.
    SimDriveDescription Drive() const {
        SimDriveDescription d = SimLoadDrive(SimDataDir() + "/vx41.drive");
        for (const auto& list : {SimReadDescribedParameters(Text), SimReadDescribedVariables(Text)})
            for (const SimDescribedParameter& p : list)
                if (!d.drive.FindParameter(p.upid)) d.drive.SetParameter(p.upid, p.size, SimDescribedValue(p));
        return d;
    }

private:
    TTempFolder FFolder{"cp"}; // removed however the test ends

public:
    std::filesystem::path Path;
    std::string Text;

private:
    static void Drop(const std::filesystem::path& File, const std::vector<std::string>& Rows) {
        std::ifstream in(File, std::ios::binary);
        std::string kept, line;
        while (std::getline(in, line)) {
            bool drop = false;
            for (const std::string& r : Rows) drop = drop || line.find(r) != std::string::npos;
            if (!drop) kept += line + "\n";
        }
        in.close();
        std::ofstream(File, std::ios::binary) << kept;
    }
};

} // namespace vo::test
