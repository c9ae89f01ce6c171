// The common behaviour of all nodes: properties, links, access mode, visibility, caching and callbacks.
#include "NodeImpl.h"

#include "NodeMapImpl.h"
#include "NodeText.h"

#include <GenICam/Log.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <type_traits>

namespace GenApi {
namespace {
// Nesting depth of node accesses on this thread, raised and lowered by DepthGuard; zero means no
// access is in progress, which is when a new count of steps starts.
thread_local int t_depth = 0;
// A chain longer than this, or a cycle of references, makes the access throw instead of exhausting
// the thread's stack.
const int kMaxDepth = 64;
// Steps from node to node of the outermost access in progress, and through their formulas. Within the
// depth, a description whose nodes each read the one below more than once (and cache nothing) makes a
// read take 2^depth steps.
thread_local long t_steps = 0;
const long kMaxSteps = 1000000;

// A link property is a 'p' followed by an upper-case letter: "pValue" qualifies, while "p",
// "pollingTime" and "PollingTime" do not.
bool isLinkName(const std::string& name)
{
    return name.size() > 1 && name[0] == 'p' && name[1] >= 'A' && name[1] <= 'Z';
}

// Links a node can do without: a feature of a category, a selected feature, an invalidator, an alias, an
// entry of an enumeration.
bool isOptionalLink(const std::string& name)
{
    // A missing target of one of these only logs a warning in Resolve; any other missing link
    // target fails the load.
    static const std::set<std::string> optional = {"pFeature", "pSelected",  "pInvalidator",
                                                   "pAlias",   "pCastAlias", "pEnumEntry"};
    return optional.count(name) != 0;
}

// Links whose value the node reads; a change of any of them may change this node.
bool isReadingLink(const std::string& name)
{
    // Resolve records the targets of these links as reading children, and this node becomes a
    // dependent of each of them, so changes and cache invalidation pass upward.
    static const std::set<std::string> reading = {
        "pValue",       "pMin",       "pMax",       "pInc",          "pVariable",    "pIsImplemented",
        "pIsAvailable", "pIsLocked",  "pAddress",   "pIndex",        "pLength",      "pCommandValue",
        "pPort",        "pEnumEntry", "pValueCopy", "pValueIndexed", "pValueDefault"};
    return reading.count(name) != 0;
}

// The links whose nodes a value is made of (not its limits, states or entries).
bool isValueSourceLink(const std::string& name)
{
    // computeCachingMode follows only these links, so a NoCache limit or state node does not make
    // the value itself uncachable.
    static const std::set<std::string> sources = {"pValue",  "pVariable",     "pAddress",     "pIndex",
                                                  "pLength", "pValueIndexed", "pValueDefault"};
    return sources.count(name) != 0;
}

// NoCache before WriteAround before WriteThrough.
int cachingRestriction(ECachingMode mode)
{
    // A higher number means stricter caching, which lets computeCachingMode keep the stricter of
    // two modes by comparing numbers.
    return mode == NoCache ? 2 : mode == WriteAround ? 1 : 0;
}

// NI outranks NA, which outranks everything else. Imposing RO on WO, or WO on RO, leaves nothing
// usable, giving NA. Examples: combine(RW, RO) is RO, combine(WO, RO) is NA, and an imposed RW
// leaves mode as it is.
EAccessMode combine(EAccessMode mode, EAccessMode imposed)
{
    if (mode == NI || imposed == NI)
        return NI;
    if (mode == NA || imposed == NA)
        return NA;
    switch (imposed) {
    case RO: return mode == WO ? NA : RO;
    case WO: return mode == RO ? NA : WO;
    default: return mode;
    }
}

// Matching is exact and case-sensitive. On failure mode is left untouched and false is returned.
bool parseAccessMode(const std::string& text, EAccessMode& mode)
{
    static const std::pair<const char*, EAccessMode> modes[] = {
        {"RW", RW}, {"RO", RO}, {"WO", WO}, {"NA", NA}, {"NI", NI}};
    for (const auto& m : modes)
        if (text == m.first)
            return mode = m.second, true;
    return false;
}
} // namespace

// Steps are summed over the whole outermost access, so a wide fan-out fails even when its depth
// stays small. On the step limit the throw comes before the depth is raised, so the guard leaves
// the counters as it found them.
DepthGuard::DepthGuard(const CNodeImpl* node, long steps)
{
    if (t_depth == 0)
        t_steps = 0;
    t_steps += steps;
    if (t_steps > kMaxSteps)
        throw RUNTIME_EXCEPTION("Node '%s': working it out takes more than %ld steps through other nodes and "
                                "their formulas",
                                node->name().c_str(), kMaxSteps);
    if (++t_depth > kMaxDepth) {
        // A throwing constructor never runs the destructor, so the depth is lowered here by hand
        // to keep t_depth balanced for later accesses on this thread.
        --t_depth;
        throw RUNTIME_EXCEPTION("Node '%s': references form a cycle or a chain deeper than %d nodes",
                                node->name().c_str(), kMaxDepth);
    }
}

DepthGuard::~DepthGuard()
{
    --t_depth;
}

CNodeImpl::CNodeImpl(CNodeMapImpl* map, NodeDefinition definition) : m_map(map), m_definition(std::move(definition)) {}

CNodeImpl::~CNodeImpl()
{
    // Each holder is marked dead so anyone still holding a shared copy sees the callback is gone,
    // and each handle leaves the registry so it can no longer reach this node.
    for (auto& entry : m_callbackHandles) {
        entry.second->alive = false;
        callbackRegistry::remove(entry.first);
    }
}

// Linear search that returns the first property of that name; the pointer stays valid as long as
// m_definition is unchanged.
const XmlProperty* CNodeImpl::property(const char* name) const
{
    for (const auto& p : m_definition.properties)
        if (p.name == name)
            return &p;
    return nullptr;
}

std::string CNodeImpl::text(const char* name, const std::string& fallback) const
{
    const XmlProperty* p = property(name);
    return p ? p->text : fallback;
}

// Only the first target counts when a link property appears more than once; links() gives all of
// them, as a copy.
CNodeImpl* CNodeImpl::link(const char* name) const
{
    auto it = m_links.find(name);
    return it == m_links.end() || it->second.empty() ? nullptr : it->second.front();
}

std::vector<CNodeImpl*> CNodeImpl::links(const char* name) const
{
    auto it = m_links.find(name);
    return it == m_links.end() ? std::vector<CNodeImpl*>() : it->second;
}

int64_t CNodeImpl::parseInteger(const std::string& raw, const char* what) const
{
    int64_t v = 0;
    if (!textToInteger(raw, v))
        throw RUNTIME_EXCEPTION("Node '%s': %s '%s' is not an integer", name().c_str(), what, raw.c_str());
    return v;
}

double CNodeImpl::parseDouble(const std::string& raw, const char* what) const
{
    double v = 0.0;
    if (!textToDouble(raw, v))
        throw RUNTIME_EXCEPTION("Node '%s': %s '%s' is not a number", name().c_str(), what, raw.c_str());
    return v;
}

// A link wins over a literal value. For example, with both pMin and Min present, the pMin node is
// read and Min is never parsed. With neither present, fallback is returned.
int64_t CNodeImpl::integerOf(const char* valueName, const char* pointerName, int64_t fallback)
{
    if (CNodeImpl* p = pointerName ? link(pointerName) : nullptr)
        return p->readInteger();
    if (const XmlProperty* v = property(valueName))
        return parseInteger(v->text, valueName);
    return fallback;
}

double CNodeImpl::doubleOf(const char* valueName, const char* pointerName, double fallback)
{
    if (CNodeImpl* p = pointerName ? link(pointerName) : nullptr)
        return p->readDouble();
    if (const XmlProperty* v = property(valueName))
        return parseDouble(v->text, valueName);
    return fallback;
}

bool CNodeImpl::isRequiredLink(const std::string& propertyName)
{
    // The tree and the notices survive a missing member; a value cannot do without its sources.
    return isLinkName(propertyName) && !isOptionalLink(propertyName);
}

std::string CNodeImpl::brokenLinkText(const std::string& node, const std::string& link, const std::string& target,
                                      bool leftOut)
{
    return "Node '" + node + "': " + link + " refers to " +
           (leftOut ? "the node '" + target + "', which is left out" : "the unknown node '" + target + "'");
}

// Fills the links, dependency edges, formula variables and cached settings from the properties.
// Every node must exist in the map before this runs, since targets are looked up by name.
void CNodeImpl::Resolve()
{
    for (const auto& p : m_definition.properties) {
        if (!isLinkName(p.name))
            continue;
        // Link targets are node names with surrounding whitespace removed before lookup.
        const std::string target = trimmedText(p.text);
        CNodeImpl* node = m_map->find(target);
        if (!node) {
            const std::string broken = brokenLinkText(name(), p.name, target, m_map->isLeftOut(target));
            if (!isRequiredLink(p.name)) {
                GenICam::CLog::GetLogger("GenApi")->warn("%s; the link is ignored", broken.c_str());
                continue;
            }
            throw RUNTIME_EXCEPTION("%s", broken.c_str());
        }
        // Duplicate link properties append, so a node can hold several pFeature or pSelected
        // targets under one name.
        m_links[p.name].push_back(node);
        if (isReadingLink(p.name))
            m_readingChildren.push_back(node);
        if (p.name == "pInvalidator")
            m_invalidators.push_back(node);
        if (p.name == "pVariable") {
            const std::string* var = p.attribute("Name");
            if (!var || var->empty())
                throw RUNTIME_EXCEPTION("Node '%s': a pVariable has no Name", name().c_str());
            // A later pVariable with the same Name replaces the earlier node.
            m_variableNodes[*var] = node;
        }
        if (p.name == "pSelected") {
            // The selector is recorded on the selected node for GetSelectingFeatures, and the
            // selected node becomes a dependent of this one, so a change of selector reaches it.
            node->addSelecting(this);
            addDependent(node); // a selected feature may change with its selector
        }
    }
    // Done after the loop, once all reading children and invalidators are collected; each of them
    // gets this node as a dependent, and addDependent drops repeats.
    for (CNodeImpl* child : m_readingChildren)
        child->addDependent(this);
    for (CNodeImpl* invalidator : m_invalidators)
        invalidator->addDependent(this);
    for (const auto& p : m_definition.properties) {
        const std::string* var = p.attribute("Name");
        // Constant and Expression properties without a Name attribute are skipped. Constants are
        // parsed as doubles and narrowed only when an integer formula uses them.
        if (p.name == "Constant" && var)
            m_constants[*var] = parseDouble(p.text, "Constant");
        else if (p.name == "Expression" && var)
            m_expressions[*var] = std::make_unique<CFormula>(p.text);
    }
    // Checked once all are known, as expressions may use each other in any order; a name that is
    // missing would otherwise only show when the value is read.
    for (const auto& expression : m_expressions)
        checkVariables(*expression.second, "Expression '" + expression.first + "'");
    if (const XmlProperty* v = property("Visibility")) {
        static const std::pair<const char*, EVisibility> levels[] = {
            {"Beginner", Beginner}, {"Expert", Expert}, {"Guru", Guru}, {"Invisible", Invisible}};
        // Without a match m_visibility keeps its prior value; the loop has no break, but the names
        // are distinct, so at most one matches.
        bool known = false;
        for (const auto& l : levels)
            if (trimmedText(v->text) == l.first)
                m_visibility = l.second, known = true;
        if (!known)
            GenICam::CLog::GetLogger("GenApi")->warn("Node '%s': unknown Visibility '%s'; Beginner is taken",
                                                     name().c_str(), v->text.c_str());
    }
    if (const XmlProperty* v = property("ImposedAccessMode")) {
        if (!parseAccessMode(trimmedText(v->text), m_imposedAccess))
            throw RUNTIME_EXCEPTION("Node '%s': unknown ImposedAccessMode '%s'", name().c_str(), v->text.c_str());
    }
    if (const XmlProperty* v = property("PollingTime"))
        m_pollingTime = parseInteger(v->text, "PollingTime");
    // Any text other than NoCache or WriteAround, and a missing Cachable property, gives
    // WriteThrough.
    const std::string c = trimmedText(text("Cachable", "WriteThrough"));
    m_cachingMode = c == "NoCache" ? NoCache : c == "WriteAround" ? WriteAround : WriteThrough;
    // These three are kept as members so GetAccessMode avoids a map lookup on each call.
    m_pIsImplemented = link("pIsImplemented");
    m_pIsAvailable = link("pIsAvailable");
    m_pIsLocked = link("pIsLocked");
}

// Parse errors are rethrown with the node's name. Variable names are checked against pVariable,
// Constant and Expression, so Resolve must have run first.
std::unique_ptr<CFormula> CNodeImpl::parseFormula(const char* prop, bool required)
{
    const XmlProperty* p = property(prop);
    if (!p) {
        if (required)
            throw RUNTIME_EXCEPTION("Node '%s' (%s) has no %s", name().c_str(), kind().c_str(), prop);
        return nullptr;
    }
    std::unique_ptr<CFormula> formula;
    try {
        formula = std::make_unique<CFormula>(p->text);
    } catch (const GenICam::GenericException& e) {
        throw RUNTIME_EXCEPTION("Node '%s': %s", name().c_str(), e.GetDescription());
    }
    checkVariables(*formula, prop);
    return formula;
}

void CNodeImpl::checkVariables(const CFormula& formula, const std::string& what) const
{
    for (const std::string& var : formula.GetVariableNames()) {
        // FROM and TO are supplied at evaluation time through extra, and only converter nodes give
        // them.
        const bool known = m_variableNodes.count(var) || m_constants.count(var) || m_expressions.count(var) ||
                           ((var == "FROM" || var == "TO") && (kind() == "Converter" || kind() == "IntConverter"));
        if (!known)
            throw RUNTIME_EXCEPTION("Node '%s': %s uses the unknown variable '%s'", name().c_str(), what.c_str(),
                                    var.c_str());
    }
}

// Resolves variables in a fixed order: extra values, then pVariable nodes, then constants, then
// named expressions. So a pVariable named like a constant hides that constant.
template <class T>
T CNodeImpl::evaluate(const CFormula& formula, const std::map<std::string, T>& extra)
{
    // Charges one step for the node plus one per operator and operand, so each nested expression
    // and each read node adds to the thread's step budget.
    DepthGuard guard(this, 1 + static_cast<long>(formula.GetSize()));
    const auto& names = formula.GetVariableNames();
    std::function<T(size_t)> get = [&](size_t i) -> T {
        const std::string& var = names[i];
        auto x = extra.find(var);
        if (x != extra.end())
            return x->second;
        auto n = m_variableNodes.find(var);
        if (n != m_variableNodes.end()) {
            if constexpr (std::is_integral<T>::value)
                return n->second->readInteger();
            else
                return n->second->readDouble();
        }
        auto c = m_constants.find(var);
        // In integer evaluation a constant is truncated toward zero: a Constant of 2.7 reads as 2.
        if (c != m_constants.end())
            return static_cast<T>(c->second);
        auto e = m_expressions.find(var);
        if (e == m_expressions.end()) // the load refuses such formulas; never a std::out_of_range here
            throw RUNTIME_EXCEPTION("Node '%s': the formula uses the unknown variable '%s'", name().c_str(),
                                    var.c_str());
        // Named expressions are evaluated recursively with the same extra values and each opens
        // its own DepthGuard, so expressions that refer to each other in a circle end in the depth
        // exception.
        return evaluate(*e->second, extra);
    };
    CFormula::Variables vars;
    // Both accessors are filled because the formula may ask for either. Each converts from get,
    // which the lambdas capture by reference; get lives until the formula returns.
    if constexpr (std::is_integral<T>::value) {
        vars.asInteger = get;
        vars.asDouble = [&](size_t i) { return static_cast<double>(get(i)); };
        return formula.EvaluateInteger(vars);
    } else {
        vars.asDouble = get;
        vars.asInteger = [&](size_t i) { return static_cast<int64_t>(get(i)); };
        return formula.EvaluateDouble(vars);
    }
}

// The template is defined in this file, so these explicit instantiations give the two forms that
// evalDouble, evalInteger and other files link against.
template double CNodeImpl::evaluate(const CFormula&, const std::map<std::string, double>&);
template int64_t CNodeImpl::evaluate(const CFormula&, const std::map<std::string, int64_t>&);

double CNodeImpl::evalDouble(const CFormula& formula, const std::map<std::string, double>& extra)
{
    return evaluate(formula, extra);
}

int64_t CNodeImpl::evalInteger(const CFormula& formula, const std::map<std::string, int64_t>& extra)
{
    return evaluate(formula, extra);
}

CLock& CNodeImpl::nodeMapLock() const
{
    return m_map->GetLock();
}

// cached is the caller's storage. A valid cache is used only while the node is cachable, and
// otherwise the value is read again through pValue, or taken from own when there is no pValue.
int64_t CNodeImpl::readOwnOrPointed(int64_t own, int64_t& cached)
{
    DepthGuard guard(this);
    if (m_cacheValid && IsCachable())
        return cached;
    CNodeImpl* p = link("pValue");
    cached = p ? p->readInteger() : own;
    m_cacheValid = true;
    return cached;
}

void CNodeImpl::writeOwnOrPointed(int64_t& own, int64_t value, bool verify)
{
    DepthGuard guard(this);
    // The cache is dropped before writing, so a failing write leaves no stale value behind.
    m_cacheValid = false;
    if (CNodeImpl* p = link("pValue")) {
        // When the value lives in another node, that node's write raises the change notice; only a
        // locally held value needs changed() here.
        p->writeInteger(value, verify);
    } else {
        own = value;
        changed();
    }
}

EAccessMode CNodeImpl::pointedAccessMode(EAccessMode fallback) const
{
    if (CNodeImpl* v = link("pValue"))
        return v->GetAccessMode();
    return fallback;
}

int64_t CNodeImpl::readInteger()
{
    throw RUNTIME_EXCEPTION("Node '%s' (%s) has no integer value", name().c_str(), kind().c_str());
}

double CNodeImpl::readDouble()
{
    // The default double value is the integer value, so nodes that only override readInteger still
    // serve double reads.
    return static_cast<double>(readInteger());
}

void CNodeImpl::writeInteger(int64_t, bool)
{
    throw ACCESS_EXCEPTION("Node '%s' (%s) cannot take an integer value", name().c_str(), kind().c_str());
}

// A double write goes through the integer write after roundToInteger turns the value into an
// integer.
void CNodeImpl::writeDouble(double value, bool verify)
{
    writeInteger(roundToInteger(this, value), verify);
}

void CNodeImpl::writeText(const std::string&, bool)
{
    throw ACCESS_EXCEPTION("Node '%s' (%s) cannot take a text", name().c_str(), kind().c_str());
}

// Checks are ordered so an unimplemented node reports NI before anything else is read. For
// example, intrinsic RW with pIsLocked nonzero and imposed WO gives combine(RW, RO) = RO, then
// combine(RO, WO) = NA.
EAccessMode CNodeImpl::GetAccessMode() const
{
    AutoLock lock(m_map->GetLock());
    auto self = const_cast<CNodeImpl*>(this);
    try {
        DepthGuard guard(this);
        if (CNodeImpl* p = m_pIsImplemented)
            if (p->readInteger() == 0)
                return NI;
        if (CNodeImpl* p = m_pIsAvailable)
            if (p->readInteger() == 0)
                return NA;
        // Intrinsic NI or NA is final; lock and imposed mode could not make it usable.
        EAccessMode mode = self->intrinsicAccessMode();
        if (mode == NI || mode == NA)
            return mode;
        if (CNodeImpl* p = m_pIsLocked)
            if (p->readInteger() != 0)
                mode = combine(mode, RO);
        return combine(mode, m_imposedAccess);
    } catch (const GenICam::GenericException&) {
        // A state that cannot be read (port gone, broken chain) leaves the node unavailable.
        return NA;
    }
}

GenICam::gcstring CNodeImpl::GetName(bool FullQualified) const
{
    if (!FullQualified)
        return name();
    // Only the exact namespace text "Standard" gives the Std:: prefix; anything else counts as
    // Custom.
    return (GetNameSpace() == Standard ? "Std::" : "Cust::") + name();
}

ENameSpace CNodeImpl::GetNameSpace() const
{
    return m_definition.nameSpace == "Standard" ? Standard : Custom;
}

EVisibility CNodeImpl::GetVisibility() const
{
    AutoLock lock(m_map->GetLock());
    // Once a visibility is imposed it replaces the one from the description.
    return m_hasImposedVisibility ? m_imposedVisibility : m_visibility;
}

void CNodeImpl::InvalidateNode()
{
    // The Operation scope wraps the invalidation and the change notice together.
    CNodeMapImpl::Operation op(m_map);
    invalidateReadingTree();
    m_map->changed(this);
}

void CNodeImpl::invalidateReadingTree()
{
    // The walk follows reading children from this node and clears the cache of each node it
    // visits.
    walkLinks(
        this, [](CNodeImpl* n) -> const std::vector<CNodeImpl*>& { return n->m_readingChildren; },
        [](CNodeImpl* n) { n->invalidateCache(); });
}

bool CNodeImpl::IsCachable() const
{
    return GetCachingMode() != NoCache;
}

EYesNo CNodeImpl::IsAccessModeCacheable() const
{
    return Yes;
}

ECachingMode CNodeImpl::GetCachingMode() const
{
    return m_cachingMode;
}

int64_t CNodeImpl::GetPollingTime() const
{
    return m_pollingTime;
}

GenICam::gcstring CNodeImpl::GetToolTip() const
{
    return text("ToolTip");
}

GenICam::gcstring CNodeImpl::GetDescription() const
{
    return text("Description");
}

GenICam::gcstring CNodeImpl::GetDisplayName() const
{
    return text("DisplayName", name());
}

GenICam::gcstring CNodeImpl::GetDeviceName() const
{
    return m_map->deviceName();
}

void CNodeImpl::GetChildren(NodeList_t& children, ELinkType linkType) const
{
    AutoLock lock(m_map->GetLock());
    children.clear();
    auto self = const_cast<CNodeImpl*>(this);
    switch (linkType) {
    // GetParents clears and fills the list itself.
    case ctParentNodes: GetParents(children); return;
    case ctReadingChildren:
        // pFeature members count as reading children here, although Resolve did not record them as
        // such.
        for (CNodeImpl* c : m_readingChildren)
            children.push_back(c);
        for (CNodeImpl* c : links("pFeature"))
            children.push_back(c);
        return;
    case ctWritingChildren:
    case ctValueChangingChildren:
        if (CNodeImpl* v = link("pValue"))
            children.push_back(v);
        return;
    case ctInvalidatingChildren:
        for (CNodeImpl* c : m_invalidators)
            children.push_back(c);
        return;
    case ctDependingNodes:
        for (CNodeImpl* c : self->dependents())
            children.push_back(c);
        return;
    // Depth-first over reading children, skipping Port nodes, with seen ensuring that shared
    // children and cycles are visited once. A node with no reading children, or a device register,
    // ends a branch and is reported. The start node is reported only when it is a register itself,
    // so a node with no children gives an empty list.
    case ctTerminalNodes: {
        std::vector<const CNodeImpl*> stack{this};
        std::set<const CNodeImpl*> seen;
        while (!stack.empty()) {
            const CNodeImpl* n = stack.back();
            stack.pop_back();
            if (!seen.insert(n).second)
                continue;
            if (n->m_readingChildren.empty() || n->isDeviceRegister()) {
                if (n != this || n->isDeviceRegister())
                    children.push_back(const_cast<CNodeImpl*>(n));
                continue;
            }
            for (CNodeImpl* c : n->m_readingChildren)
                if (c->kind() != "Port")
                    stack.push_back(c);
        }
        return;
    }
    }
}

void CNodeImpl::GetParents(NodeList_t& parents) const
{
    AutoLock lock(m_map->GetLock());
    parents.clear();
    // A parent is a direct dependent that reads this node; dependents added for selection or
    // invalidation only are left out.
    for (CNodeImpl* d : m_directDependents) {
        const auto& rc = d->m_readingChildren;
        if (std::find(rc.begin(), rc.end(), this) != rc.end())
            parents.push_back(d);
    }
}

void CNodeImpl::addDependent(CNodeImpl* node)
{
    // Self-links and repeats are dropped, so each dependent appears once and a node never depends
    // on itself.
    if (node != this &&
        std::find(m_directDependents.begin(), m_directDependents.end(), node) == m_directDependents.end())
        m_directDependents.push_back(node);
}

const std::vector<CNodeImpl*>& CNodeImpl::dependents()
{
    // Computed on the first call and kept afterwards, so dependents added later are not seen. The
    // stack is filled in reverse so nodes pop in their stored order, and seen starts with this
    // node so a cycle back to it adds nothing.
    if (!m_dependentsKnown) {
        std::set<CNodeImpl*> seen{this};
        std::vector<CNodeImpl*> stack(m_directDependents.rbegin(), m_directDependents.rend());
        while (!stack.empty()) {
            CNodeImpl* n = stack.back();
            stack.pop_back();
            if (!seen.insert(n).second)
                continue;
            m_dependents.push_back(n);
            for (auto it = n->m_directDependents.rbegin(); it != n->m_directDependents.rend(); ++it)
                stack.push_back(*it);
        }
        m_dependentsKnown = true;
    }
    return m_dependents;
}

namespace {
// Works a property out for start and every node it reaches through next(node), each node's after
// those of the nodes it reaches: begin(node) when the walk enters a node, then fold(node, reached) for
// each node reached from it. known(node) marks a node once entered, so a cycle ends where it closes
// (with what the node had gathered so far), and a node is worked out once over several walks. The
// walk keeps its own stack: a description may chain more nodes than a thread's stack holds frames.
template <class Known, class Next, class Begin, class Fold>
void foldReachable(CNodeImpl* start, Known known, Next next, Begin begin, Fold fold)
{
    // One node being walked: the nodes next() gave for it, and how many of those were handled so
    // far.
    struct Frame {
        CNodeImpl* node;
        std::vector<CNodeImpl*> reached;
        size_t done;
    };
    if (known(start))
        return;
    known(start) = true;
    begin(start);
    std::vector<Frame> stack;
    stack.push_back({start, next(start), 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        // All reached nodes are handled, so the node's own result is complete and is folded into
        // the node that reached it.
        if (top.done == top.reached.size()) {
            CNodeImpl* finished = top.node;
            stack.pop_back();
            if (!stack.empty())
                fold(stack.back().node, finished);
            continue;
        }
        // top is not used after the push below, since a push may move the stack's storage.
        CNodeImpl* n = top.reached[top.done++];
        if (known(n)) {
            // An already entered node is folded in with what it holds now, which is partial when
            // it sits higher on this walk's stack, as in a cycle.
            fold(top.node, n);
            continue;
        }
        known(n) = true;
        begin(n);
        stack.push_back({n, next(n), 0});
    }
}
} // namespace

void CNodeImpl::computeDeviceBacked()
{
    // A node is device-backed when it is a device register or any node it reads is. The flag is
    // computed once per node over all walks.
    foldReachable(
        this, [](CNodeImpl* n) -> bool& { return n->m_deviceBackedKnown; },
        [](CNodeImpl* n) { return n->m_readingChildren; },
        [](CNodeImpl* n) { n->m_deviceBacked = n->isDeviceRegister(); },
        [](CNodeImpl* n, CNodeImpl* child) { n->m_deviceBacked = n->m_deviceBacked || child->m_deviceBacked; });
}

void CNodeImpl::computeCachingMode()
{
    // Takes the strictest mode among the node and everything it reads its value from. For example,
    // a WriteThrough node whose pValue leads to a NoCache register becomes NoCache.
    foldReachable(
        this, [](CNodeImpl* n) -> bool& { return n->m_cachingModeKnown; },
        [](CNodeImpl* n) {
            std::vector<CNodeImpl*> sources;
            for (const auto& l : n->m_links)
                if (isValueSourceLink(l.first))
                    sources.insert(sources.end(), l.second.begin(), l.second.end());
            return sources;
        },
        [](CNodeImpl*) {},
        [](CNodeImpl* n, CNodeImpl* source) {
            if (cachingRestriction(source->m_cachingMode) > cachingRestriction(n->m_cachingMode))
                n->m_cachingMode = source->m_cachingMode;
        });
}

CallbackHandleType CNodeImpl::RegisterCallback(CNodeCallback* callback)
{
    // A null callback is refused with handle 0.
    if (!callback)
        return 0;
    AutoLock lock(m_map->GetLock());
    // The holder is shared between the handle list and the callback list, so either can mark it
    // dead or drop it.
    auto holder = std::make_shared<CallbackHolder>(callback);
    const CallbackHandleType handle = callbackRegistry::add(this);
    m_callbackHandles.emplace_back(handle, holder);
    m_callbacks.push_back(holder);
    return handle;
}

bool CNodeImpl::DeregisterCallback(CallbackHandleType handle)
{
    AutoLock lock(m_map->GetLock());
    for (auto it = m_callbackHandles.begin(); it != m_callbackHandles.end(); ++it) {
        if (it->first != handle)
            continue;
        it->second->alive = false;
        // The holder is always in m_callbacks, because both lists are filled and emptied together.
        m_callbacks.erase(std::find(m_callbacks.begin(), m_callbacks.end(), it->second));
        m_callbackHandles.erase(it);
        callbackRegistry::remove(handle);
        return true;
    }
    // An unknown handle, or one already deregistered, returns false and changes nothing.
    return false;
}

INodeMap* CNodeImpl::GetNodeMap() const
{
    return m_map;
}

GenICam::gcstring CNodeImpl::GetEventID() const
{
    return trimmedText(text("EventID"));
}

bool CNodeImpl::IsStreamable() const
{
    return trimmedText(text("Streamable")) == "Yes";
}

void CNodeImpl::GetPropertyNames(GenICam::gcstring_vector& names) const
{
    AutoLock lock(m_map->GetLock());
    names.clear();
    // Name and NameSpace always come first; a property that appears several times is listed once,
    // and the derived names follow only when they have content.
    names.push_back("Name");
    names.push_back("NameSpace");
    for (const auto& p : m_definition.properties)
        if (std::find(names.begin(), names.end(), GenICam::gcstring(p.name)) == names.end())
            names.push_back(p.name);
    if (!m_directDependents.empty())
        names.push_back("pDependent");
    NodeList_t terminals;
    GetChildren(terminals, ctTerminalNodes);
    if (!terminals.empty())
        names.push_back("pTerminal");
    if (!m_selecting.empty())
        names.push_back("pSelecting");
}

bool CNodeImpl::GetProperty(const GenICam::gcstring& propertyName, GenICam::gcstring& value,
                            GenICam::gcstring& attributes)
{
    AutoLock lock(m_map->GetLock());
    value.clear();
    attributes.clear();
    // Several values of one property are joined with tabs.
    auto join = [&](const std::string& item) {
        if (!value.empty())
            value += "\t";
        value += item.c_str();
    };
    const std::string wanted = propertyName.str();
    if (wanted == "Name") {
        value = name();
        return true;
    }
    if (wanted == "NameSpace") {
        value = GetNameSpace() == Standard ? "Standard" : "Custom";
        return true;
    }
    if (wanted == "pDependent" || wanted == "pSelecting" || wanted == "pTerminal") {
        NodeList_t nodes;
        if (wanted == "pTerminal")
            GetChildren(nodes, ctTerminalNodes);
        // pTerminal takes its nodes from GetChildren; the other two take theirs from the stored
        // lists.
        for (CNodeImpl* n : wanted == "pDependent"   ? m_directDependents
                            : wanted == "pSelecting" ? m_selecting
                                                     : std::vector<CNodeImpl*>())
            nodes.push_back(n);
        for (INode* n : nodes)
            join(n->GetName().str());
        // An empty list counts as not found.
        return !nodes.empty();
    }
    bool found = false;
    for (const auto& p : m_definition.properties) {
        if (p.name != wanted)
            continue;
        found = true;
        join(p.text);
        // A lone Name attribute (pVariable, Constant, Expression) is given as the bare name.
        std::string attribute;
        // For example, a pVariable with Name="A" gives "A", and other attributes give "k=v" pairs
        // separated by spaces. A property without attributes adds nothing to attributes.
        if (p.attributes.size() == 1 && p.attributes[0].first == "Name") {
            attribute = p.attributes[0].second;
        } else {
            for (const auto& a : p.attributes)
                attribute += (attribute.empty() ? "" : " ") + a.first + "=" + a.second;
        }
        if (!attribute.empty()) {
            if (!attributes.empty())
                attributes += "\t";
            attributes += attribute.c_str();
        }
    }
    return found;
}

void CNodeImpl::ImposeAccessMode(EAccessMode mode)
{
    CNodeMapImpl::Operation op(m_map);
    // A notice is sent only when the mode really changes.
    if (mode != m_imposedAccess) {
        m_imposedAccess = mode;
        m_map->changed(this);
    }
}

void CNodeImpl::ImposeVisibility(EVisibility visibility)
{
    AutoLock lock(m_map->GetLock());
    // Unlike ImposeAccessMode, this raises no change notice.
    m_hasImposedVisibility = true;
    m_imposedVisibility = visibility;
}

INode* CNodeImpl::GetAlias() const
{
    return link("pAlias");
}

INode* CNodeImpl::GetCastAlias() const
{
    return link("pCastAlias");
}

GenICam::gcstring CNodeImpl::GetDocuURL() const
{
    return trimmedText(text("DocuURL"));
}

bool CNodeImpl::IsDeprecated() const
{
    return trimmedText(text("IsDeprecated")) == "Yes";
}

bool CNodeImpl::IsFeature() const
{
    return m_isFeature;
}

void* CNodeImpl::SetUserData(void* userData)
{
    AutoLock lock(m_map->GetLock());
    void* previous = m_userData;
    m_userData = userData;
    return previous;
}

bool CNodeImpl::IsSelector() const
{
    // True when at least one pSelected target was found; ignored missing targets do not count.
    return m_links.count("pSelected") != 0;
}

void CNodeImpl::GetSelectedFeatures(FeatureList_t& features) const
{
    features.clear();
    for (CNodeImpl* n : links("pSelected"))
        features.push_back(n);
}

void CNodeImpl::GetSelectingFeatures(FeatureList_t& features) const
{
    features.clear();
    for (CNodeImpl* n : m_selecting)
        features.push_back(n);
}

GenICam::gcstring CNodeImpl::ToString(bool, bool)
{
    return GenICam::gcstring();
}

void CNodeImpl::FromString(const GenICam::gcstring&, bool)
{
    throw ACCESS_EXCEPTION("Node '%s' (%s) has no value that can be set", name().c_str(), kind().c_str());
}

bool CNodeImpl::IsValueCacheValid() const
{
    AutoLock lock(m_map->GetLock());
    return m_cacheValid;
}

void CNodeImpl::checkReadable() const
{
    const EAccessMode mode = GetAccessMode();
    if (!IsReadable(mode))
        throw ACCESS_EXCEPTION("Node '%s' is not readable (access mode %s)", name().c_str(), accessModeName(mode));
}

void CNodeImpl::checkWritable() const
{
    const EAccessMode mode = GetAccessMode();
    if (!IsWritable(mode))
        throw ACCESS_EXCEPTION("Node '%s' is not writable (access mode %s)", name().c_str(), accessModeName(mode));
}

void CNodeImpl::changed()
{
    m_map->changed(this);
}

std::string CNodeImpl::keyOf(int64_t value)
{
    // Each key starts with "=", so any key differs from the empty string, which means nothing
    // handed out; an empty text gives "=".
    return "=" + std::to_string(value);
}

std::string CNodeImpl::keyOf(double value)
{
    char text[40];
    // %.17g keeps enough digits to tell any two distinct doubles apart, so keys of different
    // values differ.
    std::snprintf(text, sizeof text, "=%.17g", value);
    return text;
}

std::string CNodeImpl::keyOf(bool value)
{
    return value ? "=1" : "=0";
}

std::string CNodeImpl::keyOf(const std::string& value)
{
    return "=" + value;
}

// After a notice the next value handed out is taken as known, so no further notice is owed.
// Otherwise a value unlike the last one handed out means a caller saw a change without a notice.
// For example, "=5" then "=7" sets m_owesNotice.
void CNodeImpl::noteHandedOut(const std::string& key)
{
    if (m_noticeOpen)
        m_noticeOpen = false;
    else if (!m_handedOut.empty() && key != m_handedOut)
        m_owesNotice = true;
    m_handedOut = key;
}

void CNodeImpl::noteWritten(const std::string& key)
{
    // The writer knows the value it wrote, so no notice is owed for it.
    m_handedOut = key;
    m_owesNotice = false;
}

void CNodeImpl::noteNotified()
{
    m_owesNotice = false;
    // Opens a window that the next noteHandedOut closes without owing anything.
    m_noticeOpen = true;
}

bool CNodeImpl::pollSees(const std::string& fresh)
{
    // An empty key leaves the state alone and reports nothing.
    if (fresh.empty())
        return false;
    // Nothing handed out yet: this poll is the first look, and nobody holds another value.
    const bool news = !m_handedOut.empty() && (m_owesNotice || fresh != m_handedOut);
    // The key is updated while m_owesNotice stays set, so polls keep reporting news until
    // noteNotified. For example, after "=5", a poll of "=7" is news; a second poll of "=7" is not,
    // unless a notice is still owed.
    m_handedOut = fresh;
    return news;
}
} // namespace GenApi
