#pragma once
// The control panel's part of the sample drive vx41, kept out of the shared
// sample data (other tests count vx41's parameters and variables): rows of
// the module description VxMotion_Std_V1S2 (fix and interface copy masks,
// run mode, 16-bit scales, X4 IO configuration and logic; the control,
// status and warn words, drive state, motion command interface and IO
// words, captions of the word bits), written into a copy of the program's
// data folder that the test uses as its program folder, and the same
// values on the simulated drive, with parameter 1377 = 2 (tree 2).
#include "platform/FileNames.h"
#include "tests/support/DataDir.h"
#include "tools/drivesim/SimDescriptions.h"
#include "tools/drivesim/SimDriveFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vo::test {

inline constexpr const char* ControlPanelParameterRows = R"(    % The control panel: fix copy mask in ROM (5100-5115), control
    % interface copy mask (5120-5135), run mode in ROM, scales of 16-bit
    % motion values, IO configuration and logic of the X4 lines.
    [R @Directory [A 65590 1 'Control Panel' 85 0 '' ] ]
    [R @Bool [A 5100 5100 2 'Fix Copy Mask Bit 0' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5101 5101 2 'Fix Copy Mask Bit 1' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5102 5102 2 'Fix Copy Mask Bit 2' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5103 5103 2 'Fix Copy Mask Bit 3' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5104 5104 2 'Fix Copy Mask Bit 4' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5105 5105 2 'Fix Copy Mask Bit 5' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5106 5106 2 'Fix Copy Mask Bit 6' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5107 5107 2 'Fix Copy Mask Bit 7' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5108 5108 2 'Fix Copy Mask Bit 8' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5109 5109 2 'Fix Copy Mask Bit 9' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5110 5110 2 'Fix Copy Mask Bit 10' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5111 5111 2 'Fix Copy Mask Bit 11' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5112 5112 2 'Fix Copy Mask Bit 12' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5113 5113 2 'Fix Copy Mask Bit 13' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5114 5114 2 'Fix Copy Mask Bit 14' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5115 5115 2 'Fix Copy Mask Bit 15' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5120 5120 2 'Interface Copy Mask Bit 0' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5121 5121 2 'Interface Copy Mask Bit 1' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5122 5122 2 'Interface Copy Mask Bit 2' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5123 5123 2 'Interface Copy Mask Bit 3' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5124 5124 2 'Interface Copy Mask Bit 4' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5125 5125 2 'Interface Copy Mask Bit 5' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5126 5126 2 'Interface Copy Mask Bit 6' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5127 5127 2 'Interface Copy Mask Bit 7' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5128 5128 2 'Interface Copy Mask Bit 8' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5129 5129 2 'Interface Copy Mask Bit 9' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5130 5130 2 'Interface Copy Mask Bit 10' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5131 5131 2 'Interface Copy Mask Bit 11' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5132 5132 2 'Interface Copy Mask Bit 12' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5133 5133 2 'Interface Copy Mask Bit 13' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5134 5134 2 'Interface Copy Mask Bit 14' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 5135 5135 2 'Interface Copy Mask Bit 15' 85 15 '' '' [A ] 0 ] ]
    [R @UInt16 [A 5200 5200 2 'Run Mode' 85 15 '' 'HEX' '' 0 0 65535 2 ] ]
    [R @UInt16 [A 5205 5205 2 '16 Bit Position Scale' 85 15 '' 'DEC' '' 0 1 65535 10 ] ]
    [R @UInt16 [A 5206 5206 2 '16 Bit Velocity Scale' 85 15 '' 'DEC' '' 0 1 65535 10 ] ]
    [R @UInt16 [A 5207 5207 2 '16 Bit Acceleration Scale' 85 15 '' 'DEC' '' 0 1 65535 100 ] ]
    [R @UInt16 [A 5208 5208 2 '16 Bit Jerk Scale' 85 15 '' 'DEC' '' 0 1 65535 1000 ] ]
    [R @UInt16 [A 4150 4150 2 'X4.3 Configuration' 85 15 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 4151 4151 2 'X4.4 Configuration' 85 15 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 4152 4152 2 'X4.5 Configuration' 85 15 '' 'HEX' '' 0 0 65535 19 ] ]
    [R @UInt16 [A 4153 4153 2 'X4.6 Configuration' 85 15 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 4154 4154 2 'X4.7 Configuration' 85 15 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 4155 4155 2 'X4.8 Configuration' 85 15 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 4156 4156 2 'X4.9 Configuration' 85 15 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 4157 4157 2 'X4.10 Configuration' 85 15 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 4158 4158 2 'X4.11 Configuration' 85 15 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 4159 4159 2 'X4.12 Configuration' 85 15 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @Bool [A 4171 4171 2 'X4.3 Inverted' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 4172 4172 2 'X4.4 Inverted' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 4173 4173 2 'X4.5 Inverted' 85 15 '' '' [A ] 1 ] ]
    [R @Bool [A 4174 4174 2 'X4.6 Inverted' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 4175 4175 2 'X4.7 Inverted' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 4176 4176 2 'X4.8 Inverted' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 4177 4177 2 'X4.9 Inverted' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 4178 4178 2 'X4.10 Inverted' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 4179 4179 2 'X4.11 Inverted' 85 15 '' '' [A ] 0 ] ]
    [R @Bool [A 4180 4180 2 'X4.12 Inverted' 85 15 '' '' [A ] 0 ] ]
)";

inline constexpr const char* ControlPanelVariableRows = R"(    % The control panel: control, status and warn words, drive state,
    % motion command interface and IO words; captions of the word bits.
    [R @Directory [A 8295 1 'Control Panel' 65 0 '' ] ]
    [R @UInt16 [A 6000 6000 2 'Control Word' 65 1 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6001 6001 2 'Fix Copy Mask' 65 3 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6002 6002 2 'Interface Control Word' 65 3 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6003 6003 2 'Control Word Source' 65 1 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6004 6004 2 'Fix Values' 65 3 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6005 6005 2 'Status Word' 65 1 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6006 6006 2 'Operation State' 65 1 '' 'HEX' '' 0 0 65535 2048 ] ]
    [R @SInt32 [A 6007 6007 2 'Actual Position' 65 1 '' 'SCALED' '' 5 0 0 0 ] ]
    [R @SInt32 [A 6008 6008 2 'Demand Position' 65 1 '' 'SCALED' '' 5 0 0 0 ] ]
    [R @UInt16 [A 6009 6009 2 'Motion State' 65 1 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @SInt16 [A 6010 6010 2 'Motor Current' 65 1 '' 'SCALED' '' 1 -32768 32767 1500 ] ]
    [R @UInt16 [A 6011 6011 2 'Error Source ID' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6012 6012 2 'Error Code' 65 1 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6013 6013 2 'Warn Word' 65 1 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6014 6014 2 'Logic Supply Voltage' 65 1 '' 'DEC' '' 0 0 65535 24 ] ]
    [R @UInt16 [A 6015 6015 2 'Motor Supply Voltage' 65 1 '' 'DEC' '' 0 0 65535 48 ] ]
    [R @UInt16 [A 6020 6020 2 'Run Mode' 65 3 '' 'HEX' '' 0 0 65535 2 ] ]
    % The parameters go before the header: a batch writes in list order.
    [R @String [A 6100 6100 2 'PC Motion Command Parameters' 65 3 '' 'ASCII' '' 32 ] ]
    [R @UInt16 [A 6048 6048 2 'PC Motion Command Header' 65 3 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6049 6049 2 'Motion Command Header' 65 1 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt32 [A 6050 6050 2 'Motion Command Parameter Word 1' 65 1 '' 'HEX' '' 0 0 0 0 ] ]
    [R @UInt32 [A 6051 6051 2 'Motion Command Parameter Word 2' 65 1 '' 'HEX' '' 0 0 0 0 ] ]
    [R @UInt32 [A 6052 6052 2 'Motion Command Parameter Word 3' 65 1 '' 'HEX' '' 0 0 0 0 ] ]
    [R @UInt32 [A 6053 6053 2 'Motion Command Parameter Word 4' 65 1 '' 'HEX' '' 0 0 0 0 ] ]
    [R @UInt32 [A 6054 6054 2 'Motion Command Parameter Word 5' 65 1 '' 'HEX' '' 0 0 0 0 ] ]
    [R @UInt32 [A 6055 6055 2 'Motion Command Parameter Word 6' 65 1 '' 'HEX' '' 0 0 0 0 ] ]
    [R @UInt32 [A 6056 6056 2 'Motion Command Parameter Word 7' 65 1 '' 'HEX' '' 0 0 0 0 ] ]
    [R @UInt32 [A 6057 6057 2 'Motion Command Parameter Word 8' 65 1 '' 'HEX' '' 0 0 0 0 ] ]
    [R @UInt16 [A 6061 6061 2 'Digital Inputs' 65 1 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6062 6062 2 'Digital Input Force Mask' 65 3 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6063 6063 2 'Digital Input Force Values' 65 3 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6064 6064 2 'Digital Outputs' 65 1 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6065 6065 2 'Digital Output Force Mask' 65 3 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6066 6066 2 'Digital Output Force Values' 65 3 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6067 6067 2 'X4 Output Mask' 65 1 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 6068 6068 2 'IO State Word' 65 1 '' 'HEX' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7510 7510 2 'Switch On' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7511 7511 2 'Voltage Enable' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7512 7512 2 'Reserved' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7513 7513 2 'Safety Volt. Enable' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7514 7514 2 'Enable Operation' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7515 7515 2 'Reserved' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7516 7516 2 'Reserved' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7517 7517 2 'Error Acknowledge' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7518 7518 2 'Jog Move +' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7519 7519 2 'Jog Move -' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7520 7520 2 'Special Mode' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7521 7521 2 'Home' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7522 7522 2 'Clearance Check' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7523 7523 2 'Go To Initial Position' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7524 7524 2 'Reserved' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7525 7525 2 'Linearization' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7530 7530 2 'Operation Enabled' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7531 7531 2 'Switch On Active' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7532 7532 2 'Enable Operation' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7533 7533 2 'Error' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7534 7534 2 'Voltage Enable' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7535 7535 2 'Quick Stop' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7536 7536 2 'Switch On Locked' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7537 7537 2 'Warning' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7538 7538 2 'Event Handler Active' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7539 7539 2 'Special Motion Active' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7540 7540 2 'In Target Position' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7541 7541 2 'Homed' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7542 7542 2 'Fatal Error' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7543 7543 2 'Motion Active' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7544 7544 2 'Range Indicator 1' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7545 7545 2 'Range Indicator 2' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7550 7550 2 'Motor Hot Sensor' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7551 7551 2 'Motor Short Time Overload I2t' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7552 7552 2 'Motor Supply Voltage Low' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7553 7553 2 'Motor Supply Voltage High' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7554 7554 2 'Position Lag Always' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7555 7555 2 'Reserved' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7556 7556 2 'Drive Hot' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7557 7557 2 'Motor Not Homed' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7558 7558 2 'PTC Sensor 1 Hot' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7559 7559 2 'Reserved PTC 2' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7560 7560 2 'RR Hot Calculated' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7561 7561 2 'Speed Lag Always' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7562 7562 2 'Position Sensor' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7563 7563 2 'Reserved' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7564 7564 2 'Interface Warn Flag' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
    [R @UInt16 [A 7565 7565 2 'Application Warn Flag' 65 1 '' 'DEC' '' 0 0 65535 0 ] ]
)";

// A program folder with the control panel's rows in vx41's description.
class TControlPanelProgramDir {
public:
    // ExtraVariableRows go after the control panel's variables; the rows of
    // every description that hold one of DropRows' texts are left out (a
    // drive that lacks them).
    explicit TControlPanelProgramDir(const std::string& ExtraVariableRows = "",
                                     const std::vector<std::string>& DropRows = {})
        : Path(std::filesystem::temp_directory_path() / ("vo-cp-" + std::to_string(::getpid()))) {
        namespace fs = std::filesystem;
        fs::remove_all(Path);
        fs::create_directories(Path);
        const fs::path data = DataDir();
        fs::copy(data / "Firmware", Path / "Firmware", fs::copy_options::recursive);
        fs::copy(data / "MCData", Path / "MCData", fs::copy_options::recursive);
        const fs::path in2 = Path / "Firmware" / "VxMotion_Std_V1S2.IN2";
        std::stringstream ss;
        ss << std::ifstream(in2, std::ios::binary).rdbuf();
        Text = ss.str();
        // The shared description carries the control panel's rows already.
        if (Text.find("Fix Copy Mask Bit 0") == std::string::npos) {
            Insert("\n  % Variables of the drive", ControlPanelParameterRows, true);
            const std::size_t vars = Text.find("  /VariableArray [A");
            const std::size_t end = Text.find("\n  ]", vars);
            Text.insert(end + 1, ControlPanelVariableRows);
        }
        const std::size_t vars = Text.find("  /VariableArray [A");
        const std::size_t end = Text.find("\n  ]", vars);
        Text.insert(end + 1, ExtraVariableRows);
        std::ofstream(in2, std::ios::binary) << Text;
        if (!DropRows.empty())
            for (const auto& file : fs::recursive_directory_iterator(Path / "Firmware"))
                if (file.path().extension() == ".IN2") Drop(file.path(), DropRows);
    }
    ~TControlPanelProgramDir() {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
    MyAnsiString Stored() const { return RealPathToStored(Path) + "\\"; }

    // The sample drive vx41 with the control panel's values.
    SimDriveDescription Drive() const {
        SimDriveDescription d = SimLoadDrive(SimDataDir() + "/vx41.drive");
        for (const auto& list : {SimReadDescribedParameters(Text), SimReadDescribedVariables(Text)})
            for (const SimDescribedParameter& p : list)
                if (!d.drive.FindParameter(p.upid)) d.drive.SetParameter(p.upid, p.size, SimDescribedValue(p));
        d.drive.SetParameter(0x0561, 2, std::string("\x02\x00", 2)); // MC Tree ID: X4 IO layout of tree 2
        return d;
    }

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
    // Inserts Rows before the line holding Anchor's text (its "  ]" line
    // before when Before).
    void Insert(const std::string& Anchor, const std::string& Rows, bool Before) {
        std::size_t at = Text.find(Anchor);
        if (Before) at = Text.rfind("  ]", at);
        Text.insert(at, Rows);
    }
};

} // namespace vo::test
