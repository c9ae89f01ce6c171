// Register space, processing settings and frame thread of one emulated camera.
#include "EmulatedCamera.h"

#include "EventThread.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace Nimbo {
namespace emulation {
namespace {

using Clock = std::chrono::steady_clock;

// Colour matrices of the light-source presets, row by row.
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const double kDaylight[9] = {1.5625, -0.4375, -0.125, -0.3125, 1.5, -0.1875, -0.0625, -0.5625, 1.625};
const double kTungsten[9] = {1.25, -0.125, -0.125, -0.375, 1.4375, -0.0625, -0.25, -0.875, 2.125};
// Names of the selector entries in matrix order: value i of a preset goes to the entry named
// kMatrixEntries[i], so row r, column c is i = 3r + c.
const char* const kMatrixEntries[9] = {"Gain00", "Gain01", "Gain02", "Gain10", "Gain11",
                                       "Gain12", "Gain20", "Gain21", "Gain22"};

// autoOnceLocked and paintSettingsLocked both scale by this value. Brightness is 1.0 at exposure
// 3500 and 0 dB gain; exposure 7000 at 0 dB gives 2.0.
constexpr double kNominalExposure = 3500.0; // µs at which the scene has its designed brightness
// Readout ceiling in frameRateLocked: a 1000×1000 ROI caps the rate at 250 frames per second.
constexpr double kReadoutPixelsPerSecond = 250e6;

// Copies length bytes of value's in-memory bytes, starting at byte offset, so a read that begins
// inside an 8-byte register gets only its tail. Callers limit length to 8 - offset.
template <typename T>
void copyOut(void* buffer, const T& value, int64_t offset, int64_t length)
{
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    std::memcpy(buffer, bytes + offset, static_cast<size_t>(length));
}

} // namespace

// Seeds the stored value of each feature from the model defaults, one slot per selector entry for
// selector-indexed features. Then it sets the serial, an identity LUT and, on colour models, the
// daylight matrix.
EmulatedCamera::EmulatedCamera(std::shared_ptr<const CameraModel> model, std::string serial, int index)
    : m_model(std::move(model)), m_serial(std::move(serial)), m_index(index)
{
    for (const FeatureDef& f : m_model->features) {
        std::vector<std::string> keys;
        if (!f.selector.empty()) {
            // A selector-indexed feature gets one key per entry value. For example, entries with
            // values 0, 1 and 2 give BalanceRatio#0, #1 and #2; key() builds the same form from
            // the selector's current value.
            for (const auto& entry : m_model->find(f.selector)->entries)
                keys.push_back(f.name + "#" + std::to_string(entry.second));
        } else {
            keys.push_back(f.name);
        }
        for (const std::string& k : keys) {
            switch (f.kind) {
            case FeatureKind::Integer:
            case FeatureKind::Boolean:
            // Commands, Booleans and integers share m_ints. Enumerations are stored by their
            // numeric entry value, not by the symbolic name.
            case FeatureKind::Command: m_ints[k] = f.defaultInt; break;
            case FeatureKind::Enumeration: m_ints[k] = f.entryValue(f.defaultString); break;
            case FeatureKind::Float: m_floats[k] = f.defaultFloat; break;
            case FeatureKind::String: m_strings[k] = f.defaultString; break;
            // Register features live in m_lut, and FloatOverRaw values derive from their raw
            // integer, so neither gets a slot.
            case FeatureKind::Register:
            case FeatureKind::FloatOverRaw: break;
            }
        }
    }
    // The serial goes under the SFNC 2 name or the older one, depending on the model's standard
    // major version.
    m_strings[m_model->sfncMajor >= 2 ? "DeviceSerialNumber" : "DeviceID"] = m_serial;
    // Identity LUT: entry i holds the value i, written with memcpy, so entry 5 reads back as 5
    // through LUTValue.
    m_lut.resize(4096 * 4);
    for (uint32_t i = 0; i < 4096; ++i)
        std::memcpy(&m_lut[i * 4], &i, 4);
    // Colour models start with the daylight preset, so paintSettingsLocked finds a full matrix
    // from the first frame.
    if (m_model->colour)
        applyPresetLocked(m_model->sfncMajor >= 2 ? "Daylight5000K" : "Daylight");
}

EmulatedCamera::~EmulatedCamera()
{
    // Joins the frame thread, which captures this, before the members it uses are destroyed.
    stopAcquisition();
}

// Storage key of a feature at its selector's current value: the plain name, or name#value. A
// selector with no stored value counts as 0. For example, Gain with GainSelector at 1 gives
// Gain#1.
std::string EmulatedCamera::key(const FeatureDef& f) const
{
    if (f.selector.empty())
        return f.name;
    auto it = m_ints.find(f.selector);
    return f.name + "#" + std::to_string(it == m_ints.end() ? 0 : it->second);
}

// Unknown names read as 0. A computed value from dynamicInt takes precedence; otherwise this
// returns the stored value at the current selector entry, or 0 if absent. The caller holds
// m_mutex.
int64_t EmulatedCamera::intLocked(const std::string& name) const
{
    const FeatureDef* f = m_model->find(name);
    if (!f)
        return 0;
    const int64_t dynamic = dynamicInt(*f);
    // INT64_MIN is dynamicInt's marker for a stored feature, so a computed value of INT64_MIN
    // would be read as stored.
    if (dynamic != INT64_MIN)
        return dynamic;
    auto it = m_ints.find(key(*f));
    return it == m_ints.end() ? 0 : it->second;
}

double EmulatedCamera::floatLocked(const std::string& name) const
{
    const FeatureDef* f = m_model->find(name);
    if (!f)
        return 0.0;
    // FloatOverRaw scales its raw integer feature: raw 35 with factor 0.1 reads as 3.5.
    if (f->kind == FeatureKind::FloatOverRaw)
        return static_cast<double>(intLocked(f->raw)) * f->factor;
    // Both ResultingFrameRate names are computed from the current settings on each read; any
    // stored value is ignored.
    if (name == "ResultingFrameRate" || name == "ResultingFrameRateAbs")
        return frameRateLocked();
    auto it = m_floats.find(key(*f));
    return it == m_floats.end() ? 0.0 : it->second;
}

std::string EmulatedCamera::enumLocked(const std::string& name) const
{
    const FeatureDef* f = m_model->find(name);
    if (!f)
        return std::string();
    // Reads the numeric value through intLocked, so selector indexing applies, then maps it back
    // to the entry name. A value with no entry gives an empty string.
    const std::string* entry = f->entryName(intLocked(name));
    return entry ? *entry : std::string();
}

// These setters skip range and access checks and ignore unknown names. They serve the camera's own
// logic and setIntValue.
void EmulatedCamera::setIntLocked(const std::string& name, int64_t value)
{
    if (const FeatureDef* f = m_model->find(name))
        m_ints[key(*f)] = value;
}

void EmulatedCamera::setFloatLocked(const std::string& name, double value)
{
    if (const FeatureDef* f = m_model->find(name))
        m_floats[key(*f)] = value;
}

// An unknown symbolic name leaves the stored value unchanged.
void EmulatedCamera::setEnumLocked(const std::string& name, const std::string& symbolic)
{
    if (const FeatureDef* f = m_model->find(name)) {
        bool found = false;
        const int64_t value = f->entryValue(symbolic, &found);
        if (found)
            m_ints[key(*f)] = value;
    }
}

// Values the camera computes rather than stores; INT64_MIN for stored ones.
int64_t EmulatedCamera::dynamicInt(const FeatureDef& f) const
{
    // Reads raw stored slots by plain name, bypassing selectors and dynamicInt, so these
    // computations cannot recurse into each other.
    auto stored = [this](const char* name) {
        auto it = m_ints.find(name);
        return it == m_ints.end() ? int64_t(0) : it->second;
    };
    // Maxima follow the ROI. On a 1920-wide sensor with OffsetX 100, WidthMax is 1820. OffsetXMax
    // shrinks the same way as Width grows.
    if (f.name == "WidthMax")
        return m_model->sensorWidth - stored("OffsetX");
    if (f.name == "HeightMax")
        return m_model->sensorHeight - stored("OffsetY");
    if (f.name == "OffsetXMax")
        return m_model->sensorWidth - stored("Width");
    if (f.name == "OffsetYMax")
        return m_model->sensorHeight - stored("Height");
    if (f.name == "PayloadSize")
        return static_cast<int64_t>(payloadLocked());
    // Unknown pixel formats fall back to 255.
    if (f.name == "PixelDynamicRangeMax") {
        const PixelFormatLayout* layout = findPixelFormat(static_cast<uint32_t>(stored("PixelFormat")));
        return layout ? layout->dynamicRangeMax : 255;
    }
    // Payload times resulting frame rate, capped at 125000000. For example, 1,000,000 bytes at 200
    // fps would give 2e8, which is reported as 1.25e8.
    if (f.name == "GevSCDCT")
        return std::min<int64_t>(125000000, static_cast<int64_t>(payloadLocked() * frameRateLocked()));
    // Reads the LUT entry at LUTIndex, clamped to 0..4095 so any index stays inside m_lut.
    if (f.name == "LUTValue") {
        const int64_t index = std::clamp<int64_t>(stored("LUTIndex"), 0, 4095);
        uint32_t v;
        std::memcpy(&v, &m_lut[static_cast<size_t>(index) * 4], 4);
        return v;
    }
    // With the selector on FrameTriggerWait, this reports whether the frame thread is blocked
    // waiting for a trigger. Any other selector entry reports whether acquisition is running.
    if (f.name == "AcquisitionStatus") {
        const FeatureDef* selector = m_model->find("AcquisitionStatusSelector");
        if (stored("AcquisitionStatusSelector") == selector->entryValue("FrameTriggerWait"))
            return m_awaitingTrigger ? 1 : 0;
        return m_acquiring ? 1 : 0;
    }
    if (f.kind == FeatureKind::Command)
        return 0; // commands complete at once
    return INT64_MIN;
}

// A feature with pMax takes its maximum from another feature. For example, a pMax naming WidthMax
// yields the sensor width minus OffsetX.
int64_t EmulatedCamera::maxOf(const FeatureDef& f) const
{
    if (!f.pMax.empty())
        return intLocked(f.pMax);
    return f.max;
}

// Bytes per frame are Width × Height × bytes per pixel of PixelFormat, using 1 for an unknown
// format. 640×480 at 2 bytes gives 614400.
size_t EmulatedCamera::payloadLocked() const
{
    auto stored = [this](const char* name) {
        auto it = m_ints.find(name);
        return it == m_ints.end() ? int64_t(0) : it->second;
    };
    const PixelFormatLayout* layout = findPixelFormat(static_cast<uint32_t>(stored("PixelFormat")));
    return static_cast<size_t>(stored("Width")) * static_cast<size_t>(stored("Height")) *
           static_cast<size_t>(layout ? layout->bytesPerPixel : 1);
}

// The result is the minimum of the exposure limit, the readout limit, the user rate when enabled,
// and the transport limit. For example, ExposureTimeRaw 10000 allows 100 fps and a 1000×1000
// readout allows 250, so the rate is 100 unless a later limit is lower.
double EmulatedCamera::frameRateLocked() const
{
    auto stored = [this](const char* name) {
        auto it = m_ints.find(name);
        return it == m_ints.end() ? int64_t(0) : it->second;
    };
    const bool sfnc2 = m_model->sfncMajor >= 2;
    // The floors at 1 keep the divisions finite when exposure, ROI or payload is zero.
    const double exposure = std::max<double>(1.0, static_cast<double>(stored("ExposureTimeRaw")));
    const double pixels = std::max<double>(1.0, static_cast<double>(stored("Width") * stored("Height")));
    double rate = std::min(1e6 / exposure, kReadoutPixelsPerSecond / pixels);
    if (stored("AcquisitionFrameRateEnable")) {
        auto it = m_floats.find(sfnc2 ? "AcquisitionFrameRate" : "AcquisitionFrameRateAbs");
        if (it != m_floats.end())
            rate = std::min(rate, it->second);
    }
    const double payload = std::max<double>(1.0, static_cast<double>(payloadLocked()));
    // USB limits the rate only when DeviceLinkThroughputLimitMode exists and is 1; the limit is
    // divided by the payload. A limit of 100,000,000 over 1,000,000 bytes caps the rate at 100
    // fps.
    if (m_model->transport == "usb") {
        if (m_model->find("DeviceLinkThroughputLimitMode") && stored("DeviceLinkThroughputLimitMode") == 1)
            rate = std::min(rate, static_cast<double>(stored("DeviceLinkThroughputLimit")) / payload);
    } else {
        // One packet takes its bytes at 125 bytes/µs plus the inter-packet delay in 8 ns ticks.
        const double packet = static_cast<double>(std::max<int64_t>(220, stored("GevSCPSPacketSize")));
        // Example with payload 1,000,000, packet size 1500 and no delays: ceil(1000000/1464) = 684
        // packets of 12 µs each gives 8208 µs, about 121.8 fps.
        const double packets = std::ceil(payload / (packet - 36));
        const double frameTime = packets * (packet / 125.0 + stored("GevSCPD") * 0.008) + stored("GevSCFTD") * 0.008;
        rate = std::min(rate, 1e6 / std::max(frameTime, 1.0));
    }
    return rate;
}

std::string EmulatedCamera::lastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}

// Serves a register read. It zero-fills the buffer, then copies the bytes of the feature that the
// address falls in, starting at address minus the feature's address.
PortStatus EmulatedCamera::read(void* buffer, int64_t address, int64_t length)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_plugged)
        return PortStatus::Removed;
    const FeatureDef* f = m_model->findByAddress(address, length);
    if (!f || !buffer)
        return PortStatus::BadAddress;
    const int64_t offset = address - f->address;
    // Zero-filling first makes bytes past a value's end, such as the tail of a short string, read
    // as 0.
    std::memset(buffer, 0, static_cast<size_t>(length));
    switch (f->kind) {
    case FeatureKind::Integer:
    case FeatureKind::Enumeration:
    case FeatureKind::Boolean:
    case FeatureKind::Command:
        // A read starting at offset 6 of an 8-byte value copies at most 2 bytes.
        copyOut(buffer, intLocked(f->name), offset, std::min<int64_t>(length, 8 - offset));
        break;
    case FeatureKind::Float:
        copyOut(buffer, floatLocked(f->name), offset, std::min<int64_t>(length, 8 - offset));
        break;
    case FeatureKind::String: {
        // operator[] creates an empty string for a missing key, which then reads as all zeros.
        const std::string& s = m_strings[key(*f)];
        if (offset < static_cast<int64_t>(s.size()))
            std::memcpy(buffer, s.data() + offset, std::min<size_t>(static_cast<size_t>(length), s.size() - offset));
        break;
    }
    case FeatureKind::Register:
        // Register features map onto the raw LUT bytes: the offset into the feature is the byte
        // offset into m_lut.
        std::memcpy(buffer, &m_lut[static_cast<size_t>(offset)], static_cast<size_t>(length));
        break;
    case FeatureKind::FloatOverRaw: return PortStatus::BadAddress;
    }
    return PortStatus::Ok;
}

// Validates and stores under m_mutex, bumping m_settingsGeneration so the frame thread repaints
// with new settings. Start and stop run only after the lock is released, because they take
// m_threadMutex and join a frame thread that itself needs m_mutex.
PortStatus EmulatedCamera::write(const void* buffer, int64_t address, int64_t length)
{
    Action action = Action::None;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_plugged)
            return PortStatus::Removed;
        const FeatureDef* f = m_model->findByAddress(address, length);
        if (!f || !buffer)
            return PortStatus::BadAddress;
        if (!writeLocked(*f, buffer, address - f->address, length))
            return PortStatus::Rejected;
        // Every accepted write counts as a settings change, whichever feature it touches.
        ++m_settingsGeneration;
        if (f->kind == FeatureKind::Command) {
            if (f->name == "AcquisitionStart")
                action = Action::Start;
            else if (f->name == "AcquisitionStop")
                action = Action::Stop;
        }
    }
    if (action == Action::Start)
        startAcquisition();
    else if (action == Action::Stop)
        stopAcquisition();
    // Wakes the frame thread so a software trigger, a trigger mode change or a stop is seen
    // without waiting for the current deadline.
    m_wake.notify_all();
    return PortStatus::Ok;
}

// The caller holds m_mutex. On rejection this sets m_lastError and returns false with nothing
// stored. Checks run in order: access, stream lock, then the rules for each kind.
bool EmulatedCamera::writeLocked(const FeatureDef& f, const void* buffer, int64_t offset, int64_t length)
{
    auto reject = [this, &f](const std::string& why) {
        m_lastError = "Writing " + f.name + " failed: " + why;
        return false;
    };
    if (f.access == "RO")
        return reject("the feature is read-only.");
    // TLParamsLocked is set through setParamsLocked and cleared by close and replug.
    if (f.lockedWhileGrabbing && intLocked("TLParamsLocked") == 1)
        return reject("the feature is locked while the stream parameters are locked.");
    if (f.kind == FeatureKind::Register) {
        // Register writes patch raw LUT bytes at the given offset.
        std::memcpy(&m_lut[static_cast<size_t>(offset)], buffer, static_cast<size_t>(length));
        return true;
    }
    if (f.kind == FeatureKind::String) {
        // A string write stops at the first NUL and replaces everything from the offset on.
        // Writing "ab" at offset 2 into "wxyz" gives "wxab".
        std::string text(static_cast<const char*>(buffer), static_cast<size_t>(length));
        text = text.substr(0, text.find('\0'));
        std::string& s = m_strings[key(f)];
        s = s.substr(0, static_cast<size_t>(offset)) + text;
        return true;
    }
    // Numeric features accept only whole 8-byte writes at their start.
    if (offset != 0 || length != 8)
        return reject("partial writes are not supported.");
    if (f.kind == FeatureKind::Float) {
        double value;
        std::memcpy(&value, buffer, 8);
        // The negated form also rejects NaN, which fails every comparison.
        if (!(value >= f.fmin && value <= f.fmax))
            return reject("the value is out of range.");
        m_floats[key(f)] = value;
        return true;
    }
    int64_t value;
    std::memcpy(&value, buffer, 8);
    switch (f.kind) {
    case FeatureKind::Integer:
        // Integers must lie in min..max, where max may be dynamic through maxOf, and on the
        // increment grid from min. With min 0 and inc 4, 8 is accepted but 6 is not.
        if (value < f.min || value > maxOf(f) || (f.inc > 1 && (value - f.min) % f.inc != 0))
            return reject("the value is out of range.");
        // LUTValue is not stored in m_ints. It writes the LUT entry at the current LUTIndex, the
        // same entry dynamicInt reads back.
        if (f.name == "LUTValue") {
            const int64_t index = std::clamp<int64_t>(intLocked("LUTIndex"), 0, 4095);
            const uint32_t v = static_cast<uint32_t>(value);
            std::memcpy(&m_lut[static_cast<size_t>(index) * 4], &v, 4);
            return true;
        }
        break;
    case FeatureKind::Boolean:
        if (value != 0 && value != 1)
            return reject("the value is not a boolean.");
        break;
    case FeatureKind::Enumeration:
        if (!f.entryName(value))
            return reject("the value is no entry of the enumeration.");
        break;
    case FeatureKind::Command:
        if (value != 1)
            return reject("a command takes the value 1.");
        // Commands are executed instead of stored. write() then maps AcquisitionStart and
        // AcquisitionStop to actions taken outside the lock.
        executeLocked(f.name);
        return true;
    default: break;
    }
    m_ints[key(f)] = value;
    // A new preset or selector value rewrites the colour matrix from the entry's name; Custom
    // leaves it as it is.
    if (f.name == "LightSourcePreset" || f.name == "LightSourceSelector")
        applyPresetLocked(*f.entryName(value));
    // Setting an auto function while idle settles Once immediately. While acquiring, the frame
    // thread handles it before the next frame.
    if ((f.name == "ExposureAuto" || f.name == "GainAuto" || f.name == "BalanceWhiteAuto") && !m_acquiring)
        autoOnceLocked(false);
    return true;
}

void EmulatedCamera::executeLocked(const std::string& command)
{
    // A software trigger counts only when trigger mode is On with source Software. It adds a
    // pending trigger for the frame thread, which write() then wakes.
    if (command == "TriggerSoftware") {
        if (enumLocked("TriggerMode") == "On" && enumLocked("TriggerSource") == "Software") {
            ++m_triggers;
            m_awaitingTrigger = false;
        }
    }
}

// Models without the matrix selector have no colour transformation to set. Unknown presets load
// the identity matrix.
void EmulatedCamera::applyPresetLocked(const std::string& preset)
{
    if (!m_model->find("ColorTransformationValueSelector"))
        return;
    const double* matrix = kIdentity;
    if (preset == "Daylight5000K" || preset == "Daylight")
        matrix = kDaylight;
    else if (preset == "Tungsten2800K" || preset == "Tungsten")
        matrix = kTungsten;
    else if (preset == "Custom")
        return; // keeps the user's matrix
    const FeatureDef* selector = m_model->find("ColorTransformationValueSelector");
    for (int i = 0; i < 9; ++i)
        m_floats["ColorTransformationValue#" + std::to_string(selector->entryValue(kMatrixEntries[i]))] = matrix[i];
}

// Auto functions: "Once" settles at once (or at the next frame while acquiring) and returns to "Off";
// "Continuous" keeps settling at every frame.
void EmulatedCamera::autoOnceLocked(bool fromFrameThread)
{
    const bool sfnc2 = m_model->sfncMajor >= 2;
    const std::string exposureAuto = enumLocked("ExposureAuto");
    if (exposureAuto == "Once" || (fromFrameThread && exposureAuto == "Continuous")) {
        // Target brightness becomes a ratio to the nominal brightness: AutoTargetBrightness 0.3 or
        // AutoTargetValue 50 gives 1.0. Exposure then compensates the gain in dB: at 6 dB (×1.995)
        // and target 1.0, 3500/1.995 ≈ 1754 µs.
        double target = sfnc2 ? floatLocked("AutoTargetBrightness") / 0.3 : intLocked("AutoTargetValue") / 50.0;
        const double gain = std::pow(10.0, floatLocked(sfnc2 ? "Gain" : "GainAbs") / 20.0);
        double exposure = kNominalExposure * target / gain;
        const double lower = floatLocked(sfnc2 ? "AutoExposureTimeLowerLimit" : "AutoExposureTimeAbsLowerLimit");
        const double upper = floatLocked(sfnc2 ? "AutoExposureTimeUpperLimit" : "AutoExposureTimeAbsUpperLimit");
        // Clamped to the configured limits and never below 20. If upper is below lower, the range
        // collapses to lower.
        exposure = std::clamp(exposure, std::max(20.0, lower), std::max(lower, upper));
        setIntLocked("ExposureTimeRaw", std::clamp<int64_t>(std::llround(exposure), 20, 10000000));
        if (exposureAuto == "Once")
            setEnumLocked("ExposureAuto", "Off");
    }
    const std::string gainAuto = enumLocked("GainAuto");
    if (gainAuto == "Once" || (fromFrameThread && gainAuto == "Continuous")) {
        // The profile minimises gain: the lower limit.
        const int64_t raw =
            sfnc2 ? std::llround(floatLocked("AutoGainLowerLimit") / 0.1) : intLocked("AutoGainRawLowerLimit");
        // SFNC 2 limits are in dB, converted to raw steps of 0.1 dB, so 12 dB gives 120. Raw stays
        // within 0..240.
        setIntLocked("GainRaw", std::clamp<int64_t>(raw, 0, 240));
        if (gainAuto == "Once")
            setEnumLocked("GainAuto", "Off");
    }
    const std::string balanceAuto = enumLocked("BalanceWhiteAuto");
    if (balanceAuto == "Once" || (fromFrameThread && balanceAuto == "Continuous")) {
        const FeatureDef* selector = m_model->find("BalanceRatioSelector");
        const std::string ratio = sfnc2 ? "BalanceRatio" : "BalanceRatioAbs";
        // Each channel's ratio is reset to 1.0.
        for (const auto& entry : selector->entries)
            m_floats[ratio + "#" + std::to_string(entry.second)] = 1.0;
        if (balanceAuto == "Once")
            setEnumLocked("BalanceWhiteAuto", "Off");
    }
}

bool EmulatedCamera::isPlugged() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_plugged;
}

bool EmulatedCamera::isInUseElsewhere() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inUseElsewhere;
}

bool EmulatedCamera::isOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

// Checks removal, use elsewhere and own use in that order, so the first failing condition gives
// the reason. Only success marks the camera open.
bool EmulatedCamera::tryOpen(std::string* why)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const char* reason = !m_plugged         ? "The device has been removed."
                         : m_inUseElsewhere ? "The device is controlled by another application."
                         : m_open           ? "The device is already open."
                                            : nullptr;
    if (reason) {
        if (why)
            *why = reason;
        return false;
    }
    m_open = true;
    return true;
}

// Stops the frame thread before taking m_mutex, because stopAcquisition takes it itself. Clearing
// TLParamsLocked lets the next opener write features that are locked while grabbing.
void EmulatedCamera::close()
{
    stopAcquisition();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = false;
    m_ints["TLParamsLocked"] = 0;
}

void EmulatedCamera::setInUseElsewhere(bool inUse)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_inUseElsewhere = inUse;
}

// Marks the camera removed first so reads, writes and opens fail at once. It then stops
// acquisition outside m_mutex, tells the sink, and posts the listener calls to the event thread.
bool EmulatedCamera::unplug()
{
    std::shared_ptr<FrameSink> sink;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_plugged)
            return false;
        m_plugged = false;
        sink = m_sink;
    }
    stopAcquisition();
    if (sink)
        sink->cameraRemoved();
    // shared_from_this requires the camera to be owned by a shared_ptr. The weak pointer lets the
    // camera be destroyed before the posted task runs.
    std::weak_ptr<EmulatedCamera> weak = shared_from_this();
    EventThread::instance().post([weak] {
        if (auto camera = weak.lock())
            camera->notifyRemoval();
    });
    return true;
}

// Returns false if the camera is already plugged. The sink is dropped, so a stream grabber has to
// attach again.
bool EmulatedCamera::replug()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_plugged)
        return false;
    // A replugged camera starts afresh: nobody holds it open, nothing is locked.
    m_plugged = true;
    m_open = false;
    m_ints["TLParamsLocked"] = 0;
    m_sink.reset();
    return true;
}

// Counts accumulate, and the error code of the latest call applies to every frame still to fail.
void EmulatedCamera::injectFailedFrames(unsigned count, uint32_t errorCode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failedToInject += count;
    m_injectedError = errorCode;
}

// An edge counts only when the frame-start trigger is On and its source is this line. RisingEdge
// activation takes rising edges; any other activation takes falling ones.
void EmulatedCamera::fireLineEdge(const std::string& line, bool rising)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The frame-start trigger takes the edge, whichever trigger the selector shows.
        if (!m_plugged || !triggeredLocked() || frameStartTriggerLocked("TriggerSource") != line)
            return;
        if ((frameStartTriggerLocked("TriggerActivation") == "RisingEdge") != rising)
            return;
        ++m_triggers;
        m_awaitingTrigger = false;
    }
    m_wake.notify_all();
}

void EmulatedCamera::setParamsLocked(bool locked)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Written straight into m_ints so writeLocked's lockedWhileGrabbing check sees it.
    m_ints["TLParamsLocked"] = locked ? 1 : 0;
}

void EmulatedCamera::setSink(std::shared_ptr<FrameSink> sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sink = std::move(sink);
}

// Comparing by pointer lets a stream grabber detach itself without removing a sink that another
// grabber attached later.
void EmulatedCamera::detachSink(const FrameSink* sink)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_sink.get() == sink)
        m_sink.reset();
}

// In the event thread. A listener removed meanwhile (its device destroyed by an earlier listener) is
// not called.
void EmulatedCamera::notifyRemoval()
{
    // Snapshots the ids, then looks each one up again. Each listener runs with the lock released
    // and its id in m_runningListener, so removeRemovalListener can wait for it; m_listenerDone
    // then wakes any waiters.
    std::unique_lock<std::mutex> lock(m_listenerMutex);
    std::vector<int> ids;
    for (const auto& listener : m_removalListeners)
        ids.push_back(listener.first);
    for (const int id : ids) {
        auto it = m_removalListeners.find(id);
        if (it == m_removalListeners.end())
            continue;
        // The listener is copied, so erasing it from the map during its own call leaves the
        // running copy intact.
        const RemovalListener listener = it->second;
        m_runningListener = id;
        m_listenerThread = std::this_thread::get_id();
        lock.unlock();
        listener();
        lock.lock();
        m_runningListener = 0;
        m_listenerThread = std::thread::id();
        m_listenerDone.notify_all();
    }
}

int EmulatedCamera::addRemovalListener(RemovalListener listener)
{
    std::lock_guard<std::mutex> lock(m_listenerMutex);
    // Ids start at 1 and only increase, so 0 can mean "no listener" in m_runningListener.
    const int id = m_nextListener++;
    m_removalListeners[id] = std::move(listener);
    return id;
}

void EmulatedCamera::removeRemovalListener(int id)
{
    std::unique_lock<std::mutex> lock(m_listenerMutex);
    // Erasing first makes a running notify pass skip this listener. Waiting on the listener's own
    // thread would never finish, hence the thread check.
    m_removalListeners.erase(id);
    // The listener may be removed from within its own call; from elsewhere, its owner goes only once
    // the call is through.
    if (m_listenerThread != std::this_thread::get_id())
        m_listenerDone.wait(lock, [&] { return m_runningListener != id; });
}

// Public accessors take m_mutex around the Locked helpers, so they must not be called while it is
// held, since std::mutex is not recursive.
int64_t EmulatedCamera::intValue(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return intLocked(name);
}

void EmulatedCamera::setIntValue(const std::string& name, int64_t value)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    setIntLocked(name, value);
}

double EmulatedCamera::floatValue(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return floatLocked(name);
}

size_t EmulatedCamera::payloadSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return payloadLocked();
}

double EmulatedCamera::resultingFrameRate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return frameRateLocked();
}

// m_threadMutex orders start against stop. Nothing happens while acquiring or unplugged. The frame
// budget comes from AcquisitionMode: 1 for SingleFrame, AcquisitionFrameCount for MultiFrame, -1
// otherwise. Pending triggers are cleared.
void EmulatedCamera::startAcquisition()
{
    std::lock_guard<std::mutex> threadLock(m_threadMutex);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_acquiring || !m_plugged)
        return;
    if (m_frameThread.joinable()) {
        // A single-frame acquisition that ended by itself.
        lock.unlock();
        // The ending thread retakes m_mutex before it returns, so joining while holding it could
        // deadlock.
        m_frameThread.join();
        lock.lock();
    }
    const std::string mode = enumLocked("AcquisitionMode");
    m_framesLeft = mode == "SingleFrame" ? 1 : mode == "MultiFrame" ? intLocked("AcquisitionFrameCount") : -1;
    m_acquiring = true;
    m_stopFrames = false;
    m_triggers = 0;
    m_frameThread = std::thread([this] { frameLoop(); });
}

// Sets the stop flag, wakes the frame thread and joins it, then clears m_acquiring. With no thread
// running, it only sets the flags. m_stopFrames stays set until the next start clears it.
void EmulatedCamera::stopAcquisition()
{
    std::lock_guard<std::mutex> threadLock(m_threadMutex);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopFrames = true;
    }
    m_wake.notify_all();
    // The self check avoids joining the frame thread from itself when a call made on that thread
    // reaches stopAcquisition.
    if (m_frameThread.joinable() && m_frameThread.get_id() != std::this_thread::get_id())
        m_frameThread.join();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_acquiring = false;
}

bool EmulatedCamera::triggeredLocked() const
{
    // Only the frame-start trigger gates frames; the other selector entries are stored only.
    return frameStartTriggerLocked("TriggerMode") == "On";
}

// Reads the slot name#FrameStart directly, so TriggerSelector's current entry does not matter.
// Models without the feature or a TriggerSelector fall back to the plain enumeration value.
std::string EmulatedCamera::frameStartTriggerLocked(const std::string& name) const
{
    const FeatureDef* f = m_model->find(name);
    const FeatureDef* selector = m_model->find("TriggerSelector");
    if (!f || !selector)
        return enumLocked(name);
    auto it = m_ints.find(name + "#" + std::to_string(selector->entryValue("FrameStart")));
    const std::string* entry = f->entryName(it == m_ints.end() ? 0 : it->second);
    return entry ? *entry : std::string();
}

// Snapshot of the settings the painter needs, built under m_mutex so the frame thread can
// configure the painter after releasing it.
PaintSettings EmulatedCamera::paintSettingsLocked() const
{
    const bool sfnc2 = m_model->sfncMajor >= 2;
    PaintSettings s;
    s.pixelFormat = static_cast<uint32_t>(intLocked("PixelFormat"));
    s.sensorWidth = m_model->sensorWidth;
    s.sensorHeight = m_model->sensorHeight;
    s.colourSensor = m_model->colour;
    s.testPattern = sfnc2 ? enumLocked("TestPattern") != "Off" : enumLocked("TestImageSelector") != "Off";
    // Brightness is exposure / 3500 × 10^(gain/20): 7000 µs at 0 dB gives 2.0, and 3500 µs at 20
    // dB gives 10.
    s.brightness = static_cast<double>(intLocked("ExposureTimeRaw")) / kNominalExposure *
                   std::pow(10.0, floatLocked(sfnc2 ? "Gain" : "GainAbs") / 20.0);
    if (m_model->colour) {
        const FeatureDef* selector = m_model->find("BalanceRatioSelector");
        const std::string ratio = sfnc2 ? "BalanceRatio" : "BalanceRatioAbs";
        const char* const channels[3] = {"Red", "Green", "Blue"};
        for (int c = 0; c < 3; ++c) {
            auto it = m_floats.find(ratio + "#" + std::to_string(selector->entryValue(channels[c])));
            // Missing ratios and matrix entries default to 1.0 and the identity matrix.
            s.whiteBalance[c] = it == m_floats.end() ? 1.0 : it->second;
        }
        const FeatureDef* matrixSelector = m_model->find("ColorTransformationValueSelector");
        s.colourTransformation = true;
        for (int i = 0; i < 9; ++i) {
            auto it = m_floats.find("ColorTransformationValue#" +
                                    std::to_string(matrixSelector->entryValue(kMatrixEntries[i])));
            s.matrix[i] = it == m_floats.end() ? kIdentity[i] : it->second;
        }
    }
    s.lutEnable = intLocked("LUTEnable") == 1;
    if (s.lutEnable) {
        s.lut.resize(4096);
        // Copies all of m_lut: 4096 entries of 4 bytes.
        std::memcpy(s.lut.data(), m_lut.data(), m_lut.size());
    }
    // SFNC 2 models always apply Gamma. Older ones apply it only when GammaEnable is 1, with the
    // sRGB selector fixed at 2.2.
    if (sfnc2) {
        s.gammaEnable = true;
        s.gamma = floatLocked("Gamma");
    } else {
        s.gammaEnable = intLocked("GammaEnable") == 1;
        s.gamma = enumLocked("GammaSelector") == "sRGB" ? 2.2 : floatLocked("Gamma");
    }
    return s;
}

// Holds m_mutex except while painting and delivering. Each pass waits for a trigger or the
// deadline, settles auto functions and builds the frame info. It then repaints settings if they
// changed, paints into a sink buffer and advances the deadline by one period.
void EmulatedCamera::frameLoop()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    Clock::time_point deadline = Clock::now();
    while (!m_stopFrames) {
        // The rate is recomputed every frame, so setting changes take effect at once; the 0.01
        // floor caps the period at 100 s.
        const double rate = std::max(frameRateLocked(), 0.01);
        const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
        if (triggeredLocked()) {
            // Sets the flag only when no trigger is pending, so FrameTriggerWait reads 1 just
            // while blocked waiting for one.
            m_awaitingTrigger = m_triggers == 0;
            m_wake.wait(lock, [this] { return m_stopFrames || m_triggers > 0 || !triggeredLocked(); });
            m_awaitingTrigger = false;
            if (m_stopFrames)
                break;
            if (m_triggers == 0)
                continue; // trigger mode was switched off
            // A trigger never makes frames faster than the camera can deliver them.
            if (Clock::now() < deadline && m_wake.wait_until(lock, deadline, [this] { return m_stopFrames; }))
                break;
            --m_triggers;
        } else {
            if (m_wake.wait_until(lock, deadline, [this] { return m_stopFrames; }))
                break;
            // If trigger mode was switched on during a free-run wait, loop back to wait for a
            // trigger instead of sending.
            if (triggeredLocked())
                continue;
        }
        autoOnceLocked(true);
        // Copying the shared_ptr keeps the sink alive during delivery outside the lock, even if it
        // is detached meanwhile.
        std::shared_ptr<FrameSink> sink = m_sink;
        FrameInfo info;
        info.pixelType = static_cast<uint32_t>(intLocked("PixelFormat"));
        info.width = static_cast<int>(intLocked("Width"));
        info.height = static_cast<int>(intLocked("Height"));
        info.offsetX = static_cast<int>(intLocked("OffsetX"));
        info.offsetY = static_cast<int>(intLocked("OffsetY"));
        // Block ids count up from 1 across acquisitions.
        info.blockId = ++m_blockId;
        if (m_failedToInject > 0) {
            --m_failedToInject;
            info.failed = true;
            info.errorCode = m_injectedError;
            info.errorText = "The image was not transferred completely.";
        }
        // The last frame of a single or multi-frame acquisition ends it before it is delivered, so
        // that a start issued as soon as the frame arrives begins a new acquisition.
        const bool last = m_framesLeft > 0 && --m_framesLeft == 0;
        // For MultiFrame with 3 frames, the budget drops to 2, then 1, then 0, and the third frame
        // ends the acquisition; -1 is never decremented.
        if (last)
            m_acquiring = false;
        PaintSettings settings;
        // m_paintedGeneration starts at 0 and m_settingsGeneration at 1, so the first frame always
        // configures the painter; later frames do so only after a write.
        const bool reconfigure = m_paintedGeneration != m_settingsGeneration;
        if (reconfigure) {
            settings = paintSettingsLocked();
            m_paintedGeneration = m_settingsGeneration;
        }
        lock.unlock();

        if (reconfigure)
            m_painter.configure(settings);
        if (sink) {
            FrameBuffer buffer;
            // Without a free buffer, the frame is counted as missed rather than waited for.
            if (sink->takeBuffer(buffer)) {
                info.timeStamp = static_cast<uint64_t>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
                if (!info.failed) {
                    info.payloadSize = m_painter.paint(buffer.data, buffer.size, info.width, info.height, info.offsetX,
                                                       info.offsetY, info.blockId);
                    // A zero payload from paint marks the frame failed, but it is still delivered.
                    if (info.payloadSize == 0) {
                        info.failed = true;
                        info.errorCode = 0xE1000013;
                        info.errorText = "The buffer is too small for the image.";
                    }
                }
                sink->deliver(buffer, info);
            } else {
                sink->framesMissed(1);
            }
        }
        // Counted whether the frame was painted, failed, missed or had no sink.
        m_framesPainted.fetch_add(1);

        lock.lock();
        // m_acquiring was already cleared before delivery. The next start or stop joins the
        // finished thread.
        if (last)
            return;
        // Deadlines advance by whole periods, 20 ms apart at 50 fps. If the loop is more than one
        // period late, the schedule restarts from now.
        deadline += period;
        const auto now = Clock::now();
        if (deadline + period < now)
            deadline = now; // after a stall, go on at the rate instead of catching up in a burst
    }
    // Reached only through a stop; clears m_acquiring under the lock.
    m_acquiring = false;
}

} // namespace emulation
} // namespace Nimbo
