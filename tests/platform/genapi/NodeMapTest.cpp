// Node maps built from descriptions: node kinds, merging, access and visibility, exceptions, registers.
#include "Descriptions.h"
#include "GenApiFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace GenApi;
using namespace genapitest;
using GenICam::gcstring;

namespace {
// A small device description reused by several tests. Root lists ImageFormatControl, which lists
// Width and Gain, so a map of it holds exactly four nodes. The numbers matter below: Width is 640
// within 16..1280 in steps of 16, and Gain is 1.5 within 0..24.
const char* kDevice = R"(
  <Category Name="Root" NameSpace="Standard"><pFeature>ImageFormatControl</pFeature></Category>
  <Category Name="ImageFormatControl" NameSpace="Standard"><pFeature>Width</pFeature><pFeature>Gain</pFeature></Category>
  <Integer Name="Width" NameSpace="Standard"><Value>640</Value><Min>16</Min><Max>1280</Max><Inc>16</Inc>
    <Representation>Linear</Representation></Integer>
  <Float Name="Gain" NameSpace="Standard"><Value>1.5</Value><Min>0</Min><Max>24</Max><Unit>dB</Unit></Float>
)";

// Runs the action and requires it to throw an E whose description contains the fragment. The
// exception must also carry where it was thrown: a source file name with ".cpp" in it and a line
// above zero. If nothing is thrown, ADD_FAILURE records the miss and the test goes on, so later
// checks in the same test still run.
template <class E>
void expectThrowsHere(const std::function<void()>& action, const char* fragment)
{
    try {
        action();
        ADD_FAILURE() << "nothing thrown, expected " << fragment;
    } catch (const E& e) {
        EXPECT_NE(std::string(e.GetDescription()).find(fragment), std::string::npos) << e.GetDescription();
        EXPECT_NE(std::string(e.GetSourceFileName()).find(".cpp"), std::string::npos);
        EXPECT_GT(e.GetSourceLine(), 0u);
    }
}
} // namespace

// The injected tool description adds its own category to the device's Root instead of replacing
// it. Root's features come out device first: ImageFormatControl, then WhiteBalancePickerControls.
// The device name is the "Cam" passed to CreateNodeMap, and the same object also answers
// IDeviceInfo.
TEST(NodeMapTest, ToolDescriptionMergesIntoTheDeviceRoot)
{
    auto map = NodeMapPtr(CreateNodeMap(describe(kDevice).c_str(), {toolDescription()}, "Cam"));
    CCategoryPtr root = map->GetNode("Root");
    FeatureList_t features;
    root->GetFeatures(features);
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0]->GetNode()->GetName(), "ImageFormatControl");
    EXPECT_EQ(features[1]->GetNode()->GetName(), "WhiteBalancePickerControls");

    CBooleanPtr picker = map->GetNode("WhiteBalancePickerEnable");
    ASSERT_TRUE(picker.IsValid());
    EXPECT_FALSE(picker->GetValue());
    EXPECT_EQ(picker->GetNode()->GetDisplayName(), "Enable White Balance");
    EXPECT_EQ(picker->GetNode()->GetToolTip(), "Enables the white balance picker tool.");
    EXPECT_FALSE(picker->GetNode()->IsStreamable());
    EXPECT_EQ(picker->GetAccessMode(), RW);
    EXPECT_TRUE(picker->GetNode()->IsFeature());
    picker->SetValue(true);
    EXPECT_TRUE(picker->GetValue());
    // A boolean set to true prints as "1", not as "true".
    EXPECT_EQ(picker->ToString(), "1");
    EXPECT_EQ(map->GetDeviceName(), "Cam");
    EXPECT_EQ(dynamic_cast<IDeviceInfo*>(map.get())->GetModelName(), "TestModel");
}

// The colour description's float features are worked out from raw integer nodes, so a write lands
// in the raw node in converted form. Setting saturation to 0.5 leaves 32 in VlrSaturationRaw.
// Setting brightness to its minimum, -1.0, leaves 0 in VlrBrightnessRaw.
TEST(NodeMapTest, ColourDescriptionConvertsThroughItsRawIntegers)
{
    auto map = NodeMapPtr(CreateNodeMap(describe(kDevice).c_str(), {colourDescription()}, "Cam"));
    CFloatPtr hue = map->GetNode("VlrHue"), saturation = map->GetNode("VlrSaturation"),
              brightness = map->GetNode("VlrBrightness"), contrast = map->GetNode("VlrContrast");
    CEnumerationPtr mode = map->GetNode("VlrContrastMode");
    EXPECT_DOUBLE_EQ(hue->GetValue(), 0.0);
    EXPECT_DOUBLE_EQ(saturation->GetValue(), 1.0);
    EXPECT_DOUBLE_EQ(brightness->GetValue(), 0.0);
    EXPECT_DOUBLE_EQ(contrast->GetValue(), 0.0);
    EXPECT_EQ(mode->ToString(), "Linear");
    EXPECT_DOUBLE_EQ(saturation->GetMin(), 0.0);
    EXPECT_DOUBLE_EQ(saturation->GetMax(), 2.0);
    EXPECT_DOUBLE_EQ(brightness->GetMin(), -1.0);
    EXPECT_EQ(saturation->GetDisplayPrecision(), 2);
    EXPECT_EQ(saturation->GetDisplayNotation(), fnFixed);
    EXPECT_EQ(saturation->GetRepresentation(), Linear);
    // Display precision 2 with fixed notation is why 1.0 prints as "1.00".
    EXPECT_EQ(saturation->ToString(), "1.00");

    saturation->SetValue(0.5);
    EXPECT_EQ(CIntegerPtr(map->GetNode("VlrSaturationRaw"))->GetValue(), 32);
    brightness->SetValue(-1.0);
    EXPECT_EQ(CIntegerPtr(map->GetNode("VlrBrightnessRaw"))->GetValue(), 0);
    // 2.5 is above the GetMax of 2.0 checked earlier, so the write is refused before anything
    // reaches the raw integer.
    EXPECT_THROW(saturation->SetValue(2.5), GenICam::OutOfRangeException);

    // The alias is the raw integer; the texts keep their trailing spaces.
    EXPECT_EQ(hue->GetNode()->GetAlias(), map->GetNode("VlrHueRaw"));
    // The description is kept exactly as written, including its three trailing blanks. A trimming
    // change would make this suffix check fail.
    const gcstring description = saturation->GetNode()->GetDescription();
    ASSERT_GE(description.size(), 4u);
    EXPECT_EQ(description.substr(description.size() - 4), ".   ");
    EXPECT_EQ(map->GetNode("EnumEntry_VlrContrastMode_SCurve")->GetDisplayName(), "S-Curve");

    CCategoryPtr root = map->GetNode("Root");
    FeatureList_t features;
    root->GetFeatures(features);
    ASSERT_EQ(features.size(), 2u);
    // The colour description's category is merged into Root after ImageFormatControl, just as the
    // tool description's was.
    EXPECT_EQ(features[1]->GetNode()->GetName(), "Huvane");
    // The same list is passed in again. The size of 5, not 7, shows that GetFeatures replaces the
    // list's contents rather than appending to them.
    CCategoryPtr(map->GetNode("Huvane"))->GetFeatures(features);
    ASSERT_EQ(features.size(), 5u);
    EXPECT_EQ(features[0]->GetNode()->GetName(), "VlrHue");
    EXPECT_EQ(features[4]->GetNode()->GetName(), "VlrContrastMode");
}

// Only a MergePriority of +1 lets the injected Width (999) win over the device's 640. No
// attribute, -1 and 0 all keep the device's node.
TEST(NodeMapTest, MergePriorityDecidesAClash)
{
    struct Case {
        const char* priority;
        int64_t expected;
    } cases[] = {{"", 640}, {"-1", 640}, {"0", 640}, {"+1", 999}};
    for (const Case& c : cases) {
        // The MergePriority attribute is written only for a non-empty priority, so the first case
        // tests a description without the attribute at all.
        const std::string injected =
            describe(std::string("<Integer Name=\"Width\"") +
                     (*c.priority ? " MergePriority=\"" + std::string(c.priority) + "\"" : "") +
                     "><Value>999</Value></Integer>");
        auto map = NodeMapPtr(CreateNodeMap(describe(kDevice).c_str(), {injected.c_str()}, "Cam"));
        EXPECT_EQ(CIntegerPtr(map->GetNode("Width"))->GetValue(), c.expected) << c.priority;
    }
}

// Lookups of unknown or empty names give nullptr. A smart pointer of the wrong kind (Gain is a
// Float, read through CIntegerPtr) is simply invalid. A call through that invalid pointer throws
// LogicalErrorException instead of dereferencing null.
TEST(NodeMapTest, UnknownNamesGiveNullAndEmptyPointers)
{
    auto map = load(kDevice);
    EXPECT_EQ(map->GetNode("NoSuchNode"), nullptr);
    EXPECT_EQ(map->GetNode(""), nullptr);
    CIntegerPtr none = map->GetNode("NoSuchNode");
    EXPECT_FALSE(none.IsValid());
    CIntegerPtr wrongKind = map->GetNode("Gain");
    EXPECT_FALSE(wrongKind.IsValid());
    EXPECT_THROW(wrongKind->GetValue(), GenICam::LogicalErrorException);
    // Width is in the Standard namespace, so the "Std::" qualified name finds the same node.
    EXPECT_EQ(map->GetNode("Std::Width"), map->GetNode("Width"));
    NodeList_t nodes;
    map->GetNodes(nodes);
    EXPECT_EQ(nodes.size(), map->GetNumNodes());
    // The four nodes are Root, ImageFormatControl, Width and Gain. GetNodes and GetNumNodes agree
    // on that count.
    EXPECT_EQ(nodes.size(), 4u);
}

TEST(NodeMapTest, ValueChecksThrowWithFileAndLine)
{
    // Fixed is forced read-only by ImposedAccessMode, and Knife is a formula node with nothing to
    // write to. Entry B of Mode is unavailable because its pIsAvailable points to Off, whose value
    // is 0.
    auto map =
        load(std::string(kDevice) +
             "<Integer Name=\"Fixed\"><Value>3</Value><ImposedAccessMode>RO</ImposedAccessMode></Integer>"
             "<IntSwissKnife Name=\"Knife\"><Formula>1</Formula></IntSwissKnife>"
             "<Enumeration Name=\"Mode\"><EnumEntry Name=\"A\"><Value>0</Value></EnumEntry>"
             "<EnumEntry "
             "Name=\"B\"><Value>5</Value><pIsAvailable>Off</pIsAvailable></EnumEntry><Value>0</Value></Enumeration>"
             "<Integer Name=\"Off\"><Value>0</Value></Integer>");
    CIntegerPtr width = map->GetNode("Width");
    CFloatPtr gain = map->GetNode("Gain");
    CEnumerationPtr mode = map->GetNode("Mode");
    // The refusals name the limits and the increment, and access modes by name.
    expectThrowsHere<GenICam::OutOfRangeException>(
        [&] { width->SetValue(1296); },
        "Node 'Width': value 1296 is out of range: minimum 16, maximum 1280, increment 16");
    expectThrowsHere<GenICam::OutOfRangeException>([&] { width->SetValue(0); },
                                                   "value 0 is out of range: minimum 16, maximum 1280, increment 16");
    // 650 lies inside the range, but 650 - 16 = 634 is not a multiple of 16, so it is refused with
    // its own message.
    expectThrowsHere<GenICam::OutOfRangeException>(
        [&] { width->SetValue(650); },
        "value 650 is not the minimum plus a multiple of the increment: minimum 16, maximum 1280, increment 16");
    expectThrowsHere<GenICam::OutOfRangeException>([&] { gain->SetValue(24.5); },
                                                   "Node 'Gain': value 24.5 is out of range: minimum 0, maximum 24");
    // Every comparison with NaN is false, yet NaN must still come out as out of range rather than
    // slip past the limits.
    expectThrowsHere<GenICam::OutOfRangeException>([&] { gain->SetValue(std::nan("")); }, "out of range");
    expectThrowsHere<GenICam::AccessException>([&] { CIntegerPtr(map->GetNode("Fixed"))->SetValue(4); },
                                               "Node 'Fixed' is not writable (access mode RO)");
    expectThrowsHere<GenICam::AccessException>([&] { CIntegerPtr(map->GetNode("Knife"))->SetValue(4); },
                                               "not writable (access mode RO)");
    // A hexadecimal number is its digits right after the prefix: no sign, blank or second prefix there.
    for (const char* text : {"12abc", "0x-50", "0x+50", "0x 50", "0x0x50"})
        expectThrowsHere<GenICam::InvalidArgumentException>([&] { width->FromString(text); }, "not an integer");
    // Three kinds of refusal: "C" names no entry, "B" exists but is not available, and no entry
    // has the value 7. Each one gives a different exception type.
    expectThrowsHere<GenICam::InvalidArgumentException>([&] { mode->FromString("C"); }, "no entry");
    expectThrowsHere<GenICam::AccessException>([&] { mode->FromString("B"); }, "not available");
    expectThrowsHere<GenICam::OutOfRangeException>([&] { mode->SetIntValue(7); }, "no entry");
    // Nothing was changed by the refused writes.
    EXPECT_EQ(width->GetValue(), 640);
    EXPECT_EQ(mode->ToString(), "A");
    // "0x50" is hexadecimal, 5*16 = 80, and it lies on the 16-step grid starting at 16.
    width->FromString("0x50");
    EXPECT_EQ(width->GetValue(), 80);
    StringList_t symbols;
    mode->GetSymbolics(symbols);
    // Only available entries are listed, so B is left out while Off reads 0.
    EXPECT_EQ(symbols, StringList_t{"A"});
}

// The access mode is derived from three boolean nodes, each read whenever the mode is asked for.
// Unlocked, available and implemented gives RW. Locked gives RO, unavailable gives NA, and
// unimplemented gives NI.
TEST(NodeMapTest, AccessModeFollowsImplementedAvailableLockedAndImposition)
{
    auto map = load(R"(
      <Boolean Name="Impl"><Value>1</Value></Boolean>
      <Boolean Name="Avail"><Value>1</Value></Boolean>
      <Boolean Name="Lock"><Value>0</Value></Boolean>
      <Integer Name="X"><Value>1</Value><pIsImplemented>Impl</pIsImplemented><pIsAvailable>Avail</pIsAvailable>
        <pIsLocked>Lock</pIsLocked></Integer>)");
    INode* x = map->GetNode("X");
    auto set = [&](const char* name, bool v) { CBooleanPtr(map->GetNode(name))->SetValue(v); };
    EXPECT_EQ(x->GetAccessMode(), RW);
    set("Lock", true);
    EXPECT_EQ(x->GetAccessMode(), RO);
    set("Lock", false);
    set("Avail", false);
    EXPECT_EQ(x->GetAccessMode(), NA);
    set("Impl", false);
    // Avail is still false at this point, yet the result is NI, so "not implemented" outranks "not
    // available".
    EXPECT_EQ(x->GetAccessMode(), NI);
    set("Impl", true);
    set("Avail", true);

    struct Case {
        EAccessMode imposed;
        EAccessMode expected;
    } cases[] = {{RO, RO}, {WO, WO}, {NA, NA}, {NI, NI}, {RW, RW}};
    // With the node unlocked and RW, every imposed mode comes through unchanged.
    for (const Case& c : cases) {
        x->ImposeAccessMode(c.imposed); // each imposition replaces the one before
        EXPECT_EQ(x->GetAccessMode(), c.expected) << c.imposed;
    }
    // An imposition never makes a read-only node writable.
    set("Lock", true);
    // An imposed mode is combined with the node's own mode. Imposing RW on a locked RO node stays
    // RO, and imposing WO on it leaves neither reading nor writing, which is NA.
    x->ImposeAccessMode(RW);
    EXPECT_EQ(x->GetAccessMode(), RO);
    x->ImposeAccessMode(WO);
    EXPECT_EQ(x->GetAccessMode(), NA);
}

// Without a Visibility element a node is Beginner. The latest ImposeVisibility wins even when it
// is less restrictive: Expert replaces Invisible.
TEST(NodeMapTest, VisibilityComesFromTheDescriptionAndTheLastImposition)
{
    auto map = load("<Integer Name=\"A\"><Visibility>Guru</Visibility><Value>1</Value></Integer>"
                    "<Integer Name=\"B\"><Value>1</Value></Integer>");
    INode* a = map->GetNode("A");
    EXPECT_EQ(a->GetVisibility(), Guru);
    EXPECT_EQ(map->GetNode("B")->GetVisibility(), Beginner);
    a->ImposeVisibility(Invisible);
    EXPECT_EQ(a->GetVisibility(), Invisible);
    a->ImposeVisibility(Expert);
    EXPECT_EQ(a->GetVisibility(), Expert);
}

// Gain is the feature under test. GainRaw is both its alias and its value, and GainRaw names Gain
// through pSelected. That gives the reverse links checked below.
TEST(NodeMapTest, NodesAnswerTheirDescriptiveProperties)
{
    auto map = load(R"(
      <Category Name="Root"><pFeature>Gain</pFeature></Category>
      <Float Name="Gain" NameSpace="Standard"><ToolTip>Tip </ToolTip><Description>Text  </Description>
        <DocuURL>http://x</DocuURL><EventID>9001</EventID><IsDeprecated>Yes</IsDeprecated><PollingTime>100</PollingTime>
        <Cachable>NoCache</Cachable><pAlias>GainRaw</pAlias><pValue>GainRaw</pValue></Float>
      <Integer Name="GainRaw"><Value>3</Value><pSelected>Gain</pSelected></Integer>)");
    INode* gain = map->GetNode("Gain");
    // ToolTip and Description keep their trailing blanks. DisplayName falls back to the node's
    // name when none is given.
    EXPECT_EQ(gain->GetToolTip(), "Tip ");
    EXPECT_EQ(gain->GetDescription(), "Text  ");
    EXPECT_EQ(gain->GetDisplayName(), "Gain");
    EXPECT_EQ(gain->GetDocuURL(), "http://x");
    EXPECT_EQ(gain->GetEventID(), "9001");
    EXPECT_TRUE(gain->IsDeprecated());
    EXPECT_EQ(gain->GetPollingTime(), 100);
    EXPECT_EQ(gain->GetCachingMode(), NoCache);
    EXPECT_FALSE(gain->IsCachable());
    EXPECT_EQ(gain->GetNameSpace(), Standard);
    // GetName(true) prefixes the namespace, Standard giving "Std::".
    EXPECT_EQ(gain->GetName(true), "Std::Gain");
    EXPECT_EQ(gain->GetPrincipalInterfaceType(), intfIFloat);
    EXPECT_EQ(map->GetNode("Root")->GetPrincipalInterfaceType(), intfICategory);
    EXPECT_TRUE(gain->IsFeature());
    // Gain is a feature because Root lists it; GainRaw is listed by no category.
    EXPECT_FALSE(map->GetNode("GainRaw")->IsFeature());
    EXPECT_EQ(gain->GetAlias(), map->GetNode("GainRaw"));
    // No pCastAlias is given, so there is none.
    EXPECT_EQ(gain->GetCastAlias(), nullptr);
    EXPECT_EQ(gain->GetNodeMap(), map.get());
    // "TestDevice" is the device name load() gives the map, unlike the "Cam" that CreateNodeMap is
    // called with elsewhere.
    EXPECT_EQ(gain->GetDeviceName(), "TestDevice");

    NodeList_t list;
    // pValue and pAlias both name GainRaw, yet it appears once among the children.
    gain->GetChildren(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], map->GetNode("GainRaw"));
    // The list is refilled, not extended; otherwise its size would be 2 here.
    map->GetNode("GainRaw")->GetParents(list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], gain);

    // Reverse links appear among the properties.
    gcstring value, attributes;
    GenICam::gcstring_vector names;
    map->GetNode("GainRaw")->GetPropertyNames(names);
    // Reverse links are exposed as properties. GainRaw reports pDependent because Gain reads it
    // through pValue. Gain reports pSelecting because GainRaw's pSelected names Gain.
    EXPECT_NE(std::find(names.begin(), names.end(), gcstring("pDependent")), names.end());
    ASSERT_TRUE(map->GetNode("GainRaw")->GetProperty("pDependent", value, attributes));
    EXPECT_EQ(value, "Gain");
    ASSERT_TRUE(gain->GetProperty("pSelecting", value, attributes));
    EXPECT_EQ(value, "GainRaw");
    EXPECT_FALSE(gain->GetProperty("NoSuchProperty", value, attributes));

    // Naming a selected node through pSelected is what makes GainRaw a selector.
    auto selector = dynamic_cast<ISelector*>(map->GetNode("GainRaw"));
    ASSERT_NE(selector, nullptr);
    EXPECT_TRUE(selector->IsSelector());

    int data = 0;
    // The first SetUserData gives back nullptr, and the pointer is then returned unchanged.
    EXPECT_EQ(gain->SetUserData(&data), nullptr);
    EXPECT_EQ(gain->GetUserData(), &data);
}

// A node is one object that implements each interface it supports. Casts between these interfaces,
// and the smart pointers built from them, all lead back to the same INode.
TEST(NodeMapTest, OneObjectAnswersEveryInterfaceItHas)
{
    auto map = load(kDevice);
    INode* node = map->GetNode("Width");
    auto integer = dynamic_cast<IInteger*>(node);
    ASSERT_NE(integer, nullptr);
    EXPECT_EQ(dynamic_cast<IValue*>(node), static_cast<IValue*>(integer));
    EXPECT_EQ(integer->GetNode(), node);
    EXPECT_EQ(dynamic_cast<IFloat*>(node), nullptr);
    CValuePtr value = node;
    EXPECT_EQ(value->ToString(), "640");
    CNodePtr back = integer;
    EXPECT_EQ(static_cast<INode*>(back), node);
    CIntegerPtr width = node;
    EXPECT_TRUE(IsReadable(width));
    EXPECT_TRUE(IsWritable(width));
    // A null node counts as not writable rather than failing.
    EXPECT_FALSE(IsWritable(static_cast<IBase*>(nullptr)));
}

// Executing Start writes its CommandValue, 1, into StartReg at 0x10. IsDone stays false while the
// register still holds that value and turns true once the device clears it. A command with no
// pValue is write-only and is done as soon as it is executed.
TEST(NodeMapTest, CommandsExecuteAndReportDone)
{
    MemoryPort port;
    auto map = load(R"(
      <Port Name="Device"/>
      <IntReg Name="StartReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <Command Name="Start"><pValue>StartReg</pValue><CommandValue>1</CommandValue></Command>
      <Command Name="Floating"/>)");
    ASSERT_TRUE(map->Connect(&port, "Device"));
    CCommandPtr start = map->GetNode("Start");
    start->Execute();
    EXPECT_EQ(port.bytes[0x10], 1);
    EXPECT_FALSE(start->IsDone());
    port.bytes[0x10] = 0; // the device clears the bit when it is done
    EXPECT_TRUE(start->IsDone());
    // "1" executes the command again. A text that is not a number is refused.
    start->FromString("1");
    EXPECT_EQ(port.bytes[0x10], 1);
    EXPECT_THROW(start->FromString("maybe"), GenICam::InvalidArgumentException);

    CCommandPtr floating = map->GetNode("Floating");
    EXPECT_EQ(floating->GetAccessMode(), WO);
    floating->Execute();
    EXPECT_TRUE(floating->IsDone());
}

// Register nodes have no access until a port is connected: the mode is NA and a read throws
// AccessException. The checks after that cover byte order, sign, bit fields, floats, strings and
// raw byte registers.
TEST(NodeMapTest, RegistersReadAndWriteThroughThePort)
{
    MemoryPort port;
    auto map = load(R"(
      <Port Name="Device"/>
      <IntReg Name="LE"><Address>0</Address><Length>2</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>LittleEndian</Endianess></IntReg>
      <IntReg Name="BE"><Address>4</Address><Length>2</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
      <IntReg Name="S"><Address>8</Address><Length>1</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Signed</Sign></IntReg>
      <MaskedIntReg Name="Bits"><Address>12</Address><Length>1</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>2</LSB><MSB>4</MSB></MaskedIntReg>
      <MaskedIntReg Name="Flag"><Address>12</Address><Length>1</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Bit>7</Bit></MaskedIntReg>
      <FloatReg Name="F"><Address>16</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>
      <FloatReg Name="D"><Address>24</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></FloatReg>
      <StringReg Name="Txt"><Address>32</Address><Length>8</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>
      <Register Name="Raw"><Address>40</Address><Length>3</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></Register>
      <IntReg Name="RoReg"><Address>44</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>)");
    EXPECT_EQ(map->GetNode("LE")->GetAccessMode(), NA); // no port yet
    EXPECT_THROW(CIntegerPtr(map->GetNode("LE"))->GetValue(), GenICam::AccessException);
    ASSERT_TRUE(map->Connect(&port));

    CIntegerPtr le = map->GetNode("LE"), be = map->GetNode("BE"), s = map->GetNode("S");
    // 0x1234 is written as 34 12 at address 0 (little-endian) and as 12 34 at address 4
    // (big-endian).
    le->SetValue(0x1234);
    be->SetValue(0x1234);
    EXPECT_EQ(port.bytes[0], 0x34);
    EXPECT_EQ(port.bytes[1], 0x12);
    EXPECT_EQ(port.bytes[4], 0x12);
    EXPECT_EQ(port.bytes[5], 0x34);
    // A 2-byte unsigned register spans 0..0xFFFF, so 0x10000 is refused.
    EXPECT_EQ(le->GetMax(), 0xFFFF);
    // 0xFE read as a signed byte is -2, and the signed minimum is -128.
    port.bytes[8] = 0xFE;
    EXPECT_EQ(s->GetValue(), -2);
    EXPECT_EQ(s->GetMin(), -128);
    EXPECT_THROW(le->SetValue(0x10000), GenICam::OutOfRangeException);

    CIntegerPtr bits = map->GetNode("Bits"), flag = map->GetNode("Flag");
    // Bits covers bits 2..4, a 3-bit field with a maximum of 7. Writing 5 stores 5<<2 = 0x14 and
    // keeps the low bits: 0x03 | 0x14 = 0x17. Flag then sets bit 7 in the same byte, giving 0x97.
    port.bytes[12] = 0x03;
    bits->SetValue(5); // only bits 2..4 change
    EXPECT_EQ(port.bytes[12], 0x03 | (5 << 2));
    EXPECT_EQ(bits->GetMax(), 7);
    flag->SetValue(1);
    EXPECT_EQ(port.bytes[12], 0x80 | 0x03 | (5 << 2));
    // The two true flags ask the device again instead of the cache, so the 5 comes from the byte
    // itself.
    EXPECT_EQ(bits->GetValue(true, true), 5);

    CFloatPtr f = map->GetNode("F"), d = map->GetNode("D");
    f->SetValue(1.5);
    d->SetValue(-2.25);
    // The false/true pair bypasses the cache, so these values are decoded from the port bytes.
    EXPECT_EQ(f->GetValue(false, true), 1.5);
    EXPECT_EQ(d->GetValue(false, true), -2.25);
    // -2.25 is -1.125 * 2^1: sign 1 and exponent 1023 + 1 = 0x400. Its top byte is therefore 1100
    // 0000, that is 0xC0.
    EXPECT_EQ(port.bytes[24], 0xC0); // big-endian sign and exponent first

    CStringPtr txt = map->GetNode("Txt");
    txt->SetValue("abc");
    EXPECT_EQ(txt->GetValue(false, true), "abc");
    // Nine characters do not fit the 8-byte register.
    EXPECT_THROW(txt->SetValue("123456789"), GenICam::OutOfRangeException);
    EXPECT_EQ(txt->GetMaxLength(), 8);

    CRegisterPtr raw = map->GetNode("Raw");
    const uint8_t in[3] = {1, 2, 3};
    // Set and Get must use exactly the register's 3 bytes; 2 or 4 bytes are refused. ToString
    // prints the bytes in address order as hexadecimal.
    raw->Set(in, 3);
    uint8_t out[3] = {};
    raw->Get(out, 3, false, true);
    EXPECT_EQ(std::memcmp(in, out, 3), 0);
    EXPECT_EQ(raw->ToString(), "0x010203");
    EXPECT_THROW(raw->Set(in, 2), GenICam::OutOfRangeException);
    EXPECT_THROW(raw->Get(out, 4), GenICam::OutOfRangeException);
    EXPECT_EQ(raw->GetAddress(), 40);

    EXPECT_EQ(map->GetNode("RoReg")->GetAccessMode(), RO);
    EXPECT_THROW(CIntegerPtr(map->GetNode("RoReg"))->SetValue(1), GenICam::AccessException);
}

// R has no Cachable element and is cached: after the first read, a changed device byte is not seen
// and the port is not read again. Reading with the cache bypassed, or after InvalidateNodes,
// reaches the device. N is NoCache and costs one port read on every read.
TEST(NodeMapTest, ReadsAreCachedUntilInvalidated)
{
    MemoryPort port;
    auto map = load(R"(
      <Port Name="Device"/>
      <IntReg Name="R"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>
      <IntReg Name="N"><Address>4</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>)");
    map->Connect(&port);
    CIntegerPtr r = map->GetNode("R"), n = map->GetNode("N");
    port.bytes[0] = 7;
    EXPECT_EQ(r->GetValue(), 7);
    const int reads = port.reads;
    port.bytes[0] = 8;
    EXPECT_EQ(r->GetValue(), 7);
    EXPECT_TRUE(r->IsValueCacheValid());
    EXPECT_EQ(port.reads, reads);
    EXPECT_EQ(r->GetValue(false, true), 8);
    port.bytes[0] = 9;
    map->InvalidateNodes();
    EXPECT_EQ(r->GetValue(), 9);
    n->GetValue();
    const int uncached = port.reads;
    n->GetValue();
    EXPECT_EQ(port.reads, uncached + 1);
}

// A node caches no more than the register it reads through: a NoCache register behind an Integer, a
// formula or a chain of pointers is read afresh every time, whatever the reading node declares itself.
TEST(NodeMapTest, ValueNodesCacheNoMoreThanWhatTheyReadThrough)
{
    struct Case {
        const char* what;
        const char* regCaching; // the register's own Cachable
        const char* node;       // a node named "V" reading the register "Reg"
        ECachingMode expected;
    };
    // A value node's caching mode follows the weakest register on its value path. A NoCache
    // register behind V makes V NoCache even when V declares WriteThrough. A NoCache register used
    // only as V's pMax leaves V's own mode alone.
    const Case cases[] = {
        {"Integer over NoCache", "NoCache", "<Integer Name=\"V\"><pValue>Reg</pValue></Integer>", NoCache},
        {"Integer declaring WriteThrough over NoCache", "NoCache",
         "<Integer Name=\"V\"><Cachable>WriteThrough</Cachable><pValue>Reg</pValue></Integer>", NoCache},
        {"chain of Integers over NoCache", "NoCache",
         "<Integer Name=\"V\"><pValue>Mid</pValue></Integer><Integer Name=\"Mid\"><pValue>Reg</pValue></Integer>",
         NoCache},
        {"IntSwissKnife over NoCache", "NoCache",
         "<IntSwissKnife Name=\"V\"><pVariable Name=\"R\">Reg</pVariable><Formula>R*2</Formula></IntSwissKnife>",
         NoCache},
        {"Enumeration over NoCache", "NoCache",
         "<Enumeration Name=\"V\"><EnumEntry Name=\"V_A\"><Value>0</Value></EnumEntry>"
         "<EnumEntry Name=\"V_B\"><Value>1</Value></EnumEntry><pValue>Reg</pValue></Enumeration>",
         NoCache},
        {"Integer over WriteAround", "WriteAround", "<Integer Name=\"V\"><pValue>Reg</pValue></Integer>",
         WriteAround},
        {"Integer over WriteThrough", "WriteThrough", "<Integer Name=\"V\"><pValue>Reg</pValue></Integer>",
         WriteThrough},
        {"NoCache limit only", "WriteThrough",
         "<Integer Name=\"V\"><pValue>Reg</pValue><pMax>Limit</pMax></Integer>"
         "<IntReg Name=\"Limit\"><Address>8</Address><Length>4</Length><AccessMode>RO</AccessMode>"
         "<pPort>Device</pPort><Cachable>NoCache</Cachable></IntReg>",
         WriteThrough},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryPort port;
        // Byte 8 is the Limit register of the last case. Setting it to 100 keeps V's maximum above
        // the 0 and 1 put into Reg below.
        port.bytes[8] = 100;
        auto map = load(std::string(R"(<Port Name="Device"/>
          <IntReg Name="Reg"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
          <Cachable>)") + c.regCaching + "</Cachable></IntReg>" + c.node);
        map->Connect(&port);
        INode* v = map->GetNode("V");
        EXPECT_EQ(v->GetCachingMode(), c.expected);
        EXPECT_EQ(v->IsCachable(), c.expected != NoCache);
        CValuePtr value = v;
        port.bytes[0] = 0;
        const std::string before = value->ToString().c_str();
        const int reads = port.reads;
        port.bytes[0] = 1; // the device changes the value by itself
        const std::string after = value->ToString().c_str();
        // With NoCache the second read must reach the port and see the 1. Otherwise it must answer
        // from the cache, with no new port read.
        if (c.expected == NoCache) {
            EXPECT_NE(after, before);
            EXPECT_GT(port.reads, reads);
        } else {
            EXPECT_EQ(after, before);
            EXPECT_EQ(port.reads, reads);
        }
    }
}

// A write through a node keeps the written value only where everything down to the register keeps it.
TEST(NodeMapTest, WrittenValueIsKeptOnlyWhenTheRegisterWritesThrough)
{
    // After a write, only WriteThrough keeps the written value, so the read back costs no port
    // access. WriteAround and NoCache read the register again.
    for (const char* caching : {"WriteThrough", "WriteAround", "NoCache"}) {
        SCOPED_TRACE(caching);
        MemoryPort port;
        auto map = load(std::string(R"(<Port Name="Device"/>
          <IntReg Name="Reg"><Address>0</Address><Length>4</Length><AccessMode>RW</AccessMode><pPort>Device</pPort>
          <Cachable>)") + caching + R"(</Cachable></IntReg>
          <Integer Name="V"><pValue>Reg</pValue></Integer>)");
        map->Connect(&port);
        CIntegerPtr v = map->GetNode("V");
        v->SetValue(5);
        const int reads = port.reads;
        EXPECT_EQ(v->GetValue(), 5);
        EXPECT_EQ(port.reads == reads, std::string(caching) == "WriteThrough");
    }
}

// Attach succeeds only on a map that has the file access features declared here. kDevice has none
// of them, and a null map is refused.
TEST(NodeMapTest, FileAdapterNeedsTheFileAccessFeatures)
{
    auto withFiles = load(R"(
      <Enumeration Name="FileSelector"><EnumEntry Name="UserSet1"><Value>0</Value></EnumEntry></Enumeration>
      <Enumeration Name="FileOperationSelector"><EnumEntry Name="Open"><Value>0</Value></EnumEntry></Enumeration>
      <Command Name="FileOperationExecute"/>
      <Integer Name="FileAccessOffset"><Value>0</Value></Integer>
      <Integer Name="FileAccessLength"><Value>0</Value></Integer>
      <String Name="FileAccessBuffer"><Value></Value></String>
      <Enumeration Name="FileOperationStatus"><EnumEntry Name="Success"><Value>0</Value></EnumEntry></Enumeration>)");
    FileProtocolAdapter adapter;
    EXPECT_TRUE(adapter.attach(withFiles.get()));
    EXPECT_TRUE(adapter.isAttached());
    auto without = load(kDevice);
    EXPECT_FALSE(adapter.attach(without.get()));
    EXPECT_FALSE(adapter.attach(nullptr));
}

// Destruction callbacks on the map and on its nodes each run once, from DestroyNodeMap, while the
// map can still be used. A callback removed with its handle never runs. Removing the same handle a
// second time reports false. DestroyNodeMap accepts nullptr.
TEST(NodeMapTest, DestructionNoticesRunBeforeTheMapGoes)
{
    INodeMap* map = CreateNodeMap(describe(kDevice).c_str(), {}, "Cam");
    int mapNotices = 0, nodeNotices = 0, dropped = 0;
    EXPECT_NE(RegisterDestructionCallback(map,
                                          [&] {
                                              ++mapNotices;
                                              EXPECT_NE(map->GetNode("Width"),
                                                        nullptr); // still usable during the notice
                                          }),
              0);
    EXPECT_NE(RegisterDestructionCallback(map->GetNode("Width"), [&] { ++nodeNotices; }), 0);
    const CallbackHandleType h = RegisterDestructionCallback(map, [&] { ++dropped; });
    EXPECT_TRUE(DeregisterDestructionCallback(h));
    EXPECT_FALSE(DeregisterDestructionCallback(h));
    DestroyNodeMap(map);
    EXPECT_EQ(mapNotices, 1);
    EXPECT_EQ(nodeNotices, 1);
    EXPECT_EQ(dropped, 0);
    DestroyNodeMap(nullptr);
}

// When the injected Enumeration wins its merge, its entries replace the device's entries as a
// whole. "On" takes the value 7 and "Old" disappears; the two entry lists are not merged.
TEST(NodeMapTest, AWinningEnumerationBringsItsOwnEntries)
{
    const std::string device = "<Enumeration Name=\"Mode\"><EnumEntry Name=\"On\"><Value>1</Value></EnumEntry>"
                               "<EnumEntry Name=\"Old\"><Value>2</Value></EnumEntry><Value>1</Value></Enumeration>";
    const std::string injected = describe("<Enumeration Name=\"Mode\" MergePriority=\"+1\"><EnumEntry Name=\"On\">"
                                          "<Value>7</Value></EnumEntry><Value>7</Value></Enumeration>");
    auto map = load(device, {injected.c_str()});
    CEnumerationPtr mode = map->GetNode("Mode");
    EXPECT_EQ(mode->ToString(), "On");
    EXPECT_EQ(mode->GetIntValue(), 7);
    NodeList_t entries;
    mode->GetEntries(entries);
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_EQ(mode->GetEntryByName("Old"), nullptr);
}

// A link property with several targets joins their names with tabs. The variable names in the
// attributes come in the same order: A goes with X and B with Y. K reads 1 + 2 = 3, and its two
// terminal children are A and B.
TEST(NodeMapTest, LinkPropertiesPairValuesWithAttributes)
{
    auto map = load("<Integer Name=\"A\"><Value>1</Value></Integer><Integer Name=\"B\"><Value>2</Value></Integer>"
                    "<IntSwissKnife Name=\"K\"><pVariable Name=\"X\">A</pVariable><pVariable Name=\"Y\">B</pVariable>"
                    "<Formula>X+Y</Formula></IntSwissKnife>");
    gcstring value, attributes;
    ASSERT_TRUE(map->GetNode("K")->GetProperty("pVariable", value, attributes));
    EXPECT_EQ(value, "A\tB");
    EXPECT_EQ(attributes, "X\tY");
    EXPECT_EQ(CIntegerPtr(map->GetNode("K"))->GetValue(), 3);
    NodeList_t terminals;
    map->GetNode("K")->GetChildren(terminals, ctTerminalNodes);
    EXPECT_EQ(terminals.size(), 2u);
}

// One node of each kind, with 42 (binary 101010) in port byte 0 and zeros elsewhere. MReg takes
// bits 1..3, which gives (42 >> 1) & 7 = 5. Reg prints 2a 00 as "0x2a00". The converters read
// through FormulaFrom with TO = Int's 5, giving 5/2 = 2.5, or 2 as an integer.
TEST(NodeMapTest, EveryNodeKindLoadsWithItsInterface)
{
    MemoryPort port;
    port.bytes[0] = 42;
    auto map = load(R"(
      <Port Name="Device"/>
      <Node Name="Plain"/>
      <Category Name="Cat"/>
      <Integer Name="Int"><Value>5</Value></Integer>
      <IntReg Name="IReg"><Address>0</Address><Length>1</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></IntReg>
      <MaskedIntReg Name="MReg"><Address>0</Address><Length>1</Length><AccessMode>RO</AccessMode><pPort>Device</pPort><LSB>1</LSB><MSB>3</MSB></MaskedIntReg>
      <Float Name="Flt"><Value>0.25</Value></Float>
      <FloatReg Name="FReg"><Address>8</Address><Length>8</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></FloatReg>
      <Converter Name="Conv"><pValue>Int</pValue><FormulaTo>FROM*2</FormulaTo><FormulaFrom>TO/2</FormulaFrom></Converter>
      <IntConverter Name="IConv"><pValue>Int</pValue><FormulaTo>FROM*2</FormulaTo><FormulaFrom>TO/2</FormulaFrom></IntConverter>
      <SwissKnife Name="SK"><pVariable Name="X">Int</pVariable><Formula>X/4</Formula></SwissKnife>
      <IntSwissKnife Name="ISK"><pVariable Name="X">Int</pVariable><Formula>X/4</Formula></IntSwissKnife>
      <Enumeration Name="Enum"><EnumEntry Name="E1"><Value>1</Value></EnumEntry><Value>1</Value></Enumeration>
      <Boolean Name="Bool"><Value>1</Value></Boolean>
      <Command Name="Cmd"/>
      <String Name="Str"><Value>text </Value></String>
      <StringReg Name="SReg"><Address>16</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>
      <Register Name="Reg"><Address>0</Address><Length>2</Length><AccessMode>RO</AccessMode><pPort>Device</pPort></Register>)");
    map->Connect(&port);
    struct Case {
        const char* name;
        EInterfaceType type;
        const char* text; // ToString, or null when the node has no readable text
    } cases[] = {{"Device", intfIPort, ""},        {"Plain", intfIBase, ""},
                 {"Cat", intfICategory, ""},       {"Int", intfIInteger, "5"},
                 {"IReg", intfIInteger, "42"},     {"MReg", intfIInteger, "5"},
                 {"Flt", intfIFloat, "0.25"},      {"FReg", intfIFloat, "0"},
                 {"Conv", intfIFloat, "2.5"},      {"IConv", intfIInteger, "2"},
                 {"SK", intfIFloat, "1.25"},       {"ISK", intfIInteger, "1"},
                 {"Enum", intfIEnumeration, "E1"}, {"EnumEntry_Enum_E1", intfIEnumEntry, "E1"},
                 {"Bool", intfIBoolean, "1"},      {"Cmd", intfICommand, nullptr},
                 {"Str", intfIString, "text "},    {"SReg", intfIString, ""},
                 {"Reg", intfIRegister, "0x2a00"}};
    for (const Case& c : cases) {
        INode* node = map->GetNode(c.name);
        ASSERT_NE(node, nullptr) << c.name;
        EXPECT_EQ(node->GetPrincipalInterfaceType(), c.type) << c.name;
        // A command has no readable text, so its ToString throws AccessException.
        if (c.text)
            EXPECT_EQ(CValuePtr(node)->ToString(), c.text) << c.name;
        else
            EXPECT_THROW(CValuePtr(node)->ToString(), GenICam::AccessException) << c.name;
    }
    // The maximum equals TO/2 worked out with TO = INT64_MAX. Writing 4 goes through FormulaTo, so
    // Int becomes 4*2 = 8.
    EXPECT_EQ(CIntegerPtr(map->GetNode("IConv"))->GetMax(), INT64_MAX / 2);
    CIntegerPtr(map->GetNode("IConv"))->SetValue(4);
    EXPECT_EQ(CIntegerPtr(map->GetNode("Int"))->GetValue(), 8);
}

// Descriptions name their entries "EnumEntry_<Enumeration>_<Symbol>"; older ones give the bare symbol.
TEST(NodeMapTest, EnumerationEntriesKeepTheNamesTheDescriptionGivesThem)
{
    // Entry node names already starting with "EnumEntry_PixelFormat_" are kept as given, and a
    // bare name such as "BayerRG8" gets that prefix. The symbol comes from Symbolic when present,
    // or else from the name after the prefix. The display name falls back to the symbol.
    auto map = load(R"(
      <Enumeration Name="PixelFormat">
        <EnumEntry Name="EnumEntry_PixelFormat_Mono8"><Value>1</Value><Symbolic>Mono8</Symbolic></EnumEntry>
        <EnumEntry Name="EnumEntry_PixelFormat_RGB8"><Value>2</Value></EnumEntry>
        <EnumEntry Name="BayerRG8"><Value>3</Value></EnumEntry>
        <EnumEntry Name="EnumEntry_PixelFormat_Mono16"><Value>4</Value><DisplayName>Mono 16</DisplayName></EnumEntry>
        <Value>1</Value>
      </Enumeration>)");
    const struct {
        const char* node;
        const char* symbol;
        const char* display;
    } entries[] = {{"EnumEntry_PixelFormat_Mono8", "Mono8", "Mono8"},
                   {"EnumEntry_PixelFormat_RGB8", "RGB8", "RGB8"},
                   {"EnumEntry_PixelFormat_BayerRG8", "BayerRG8", "BayerRG8"},
                   {"EnumEntry_PixelFormat_Mono16", "Mono16", "Mono 16"}};
    CEnumerationPtr format = map->GetNode("PixelFormat");
    for (const auto& e : entries) {
        CEnumEntryPtr entry = map->GetNode(e.node);
        ASSERT_TRUE(entry.IsValid()) << e.node;
        EXPECT_EQ(entry->GetSymbolic(), e.symbol);
        EXPECT_EQ(entry->GetNode()->GetDisplayName(), e.display);
        EXPECT_EQ(format->GetEntryByName(e.symbol), static_cast<IEnumEntry*>(entry));
    }
    // A name that already has the prefix is not prefixed a second time.
    EXPECT_EQ(map->GetNode("EnumEntry_PixelFormat_EnumEntry_PixelFormat_Mono8"), nullptr);
    *format = "RGB8";
    EXPECT_EQ(format->GetIntValue(), 2);

    // The colour plug-in's description names its entries the same way.
    auto colour = NodeMapPtr(CreateNodeMap(describe(kDevice).c_str(), {colourDescription()}, "Cam"));
    CEnumEntryPtr sCurve = colour->GetNode("EnumEntry_VlrContrastMode_SCurve");
    ASSERT_TRUE(sCurve.IsValid());
    EXPECT_EQ(sCurve->GetSymbolic(), "SCurve");
    EXPECT_EQ(sCurve->GetNode()->GetDisplayName(), "S-Curve");
}
