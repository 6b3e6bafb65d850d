// The VST3 module as a host finds it: its exported symbols, its entry points, its factory and class
// information, and instance creation through the factory.
#if !defined(_WIN32)
#include <elf.h>
#endif

#include <fstream>
#include <iterator>
#include <map>

#include "vst3/vst3_module_host.h"

namespace vst3::test {
namespace {

// Copies a fixed-size char field up to its first NUL, or all `size` bytes when there is none,
// since strnlen never reads past `size`.
std::string text(const char* field, std::size_t size) {
    return std::string(field, ::strnlen(field, size));
}

// The UTF-16 counterpart of text: stops at the first zero unit or after all N units, so a full
// field without a terminator still gives N characters.
template <std::size_t N>
std::u16string text16(const char16 (&field)[N]) {
    std::u16string s;
    for (std::size_t i = 0; i < N && field[i] != 0; ++i)
        s.push_back(field[i]);
    return s;
}

// The Windows module file is checked in tests/windows (its PE export and import tables).
#if !defined(_WIN32)
struct DynamicSymbol {
    // The ELF64_ST_BIND and ELF64_ST_TYPE parts of the symbol's st_info byte.
    unsigned char binding;
    unsigned char type;
};

// The dynamic symbols the shared object defines (imports left out), read from its ELF file.
std::map<std::string, DynamicSymbol> definedDynamicSymbols(const std::string& path) {
    // A file that cannot be opened reads as no bytes, and the size check below then returns an
    // empty map.
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::map<std::string, DynamicSymbol> symbols;
    Elf64_Ehdr header{};
    if (bytes.size() < sizeof header) return symbols;
    std::memcpy(&header, bytes.data(), sizeof header);
    // Only a 64-bit ELF is parsed; anything else gives an empty map, which fails the name
    // comparison in the test.
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return symbols;
    // Section header i lies at e_shoff + i * e_shentsize; it is copied into a local struct rather
    // than read in place from the byte buffer.
    const auto sectionAt = [&](std::size_t i) {
        Elf64_Shdr s{};
        std::memcpy(&s, bytes.data() + header.e_shoff + i * header.e_shentsize, sizeof s);
        return s;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr section = sectionAt(i);
        if (section.sh_type != SHT_DYNSYM) continue;
        // A SHT_DYNSYM section's sh_link is the index of its string table, and each symbol's
        // st_name is an offset into that table.
        const Elf64_Shdr strings = sectionAt(section.sh_link);
        // The entry count is the section size over the entry size: a 72-byte section of 24-byte
        // Elf64_Sym entries holds 3 symbols.
        for (std::size_t k = 0; k < section.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym{};
            std::memcpy(&sym, bytes.data() + section.sh_offset + k * sizeof sym, sizeof sym);
            // SHN_UNDEF marks an import, and a symbol with st_name 0 has no name (such as the
            // empty entry at index 0); both are left out.
            if (sym.st_shndx == SHN_UNDEF || sym.st_name == 0) continue;
            // Keyed by name, so a name that appears twice keeps its last entry.
            symbols[std::string(bytes.data() + strings.sh_offset + sym.st_name)] = {
                static_cast<unsigned char>(ELF64_ST_BIND(sym.st_info)),
                static_cast<unsigned char>(ELF64_ST_TYPE(sym.st_info))};
        }
    }
    return symbols;
}

TEST(Vst3ModuleFile, IsWhereHostsLookAndExportsOnlyItsEntryPoints) {
    const std::string path = modulePath();
    const std::string tail = "/Tavix.vst3/Contents/x86_64-linux/Tavix.so";
    ASSERT_GE(path.size(), tail.size());
    EXPECT_EQ(path.substr(path.size() - tail.size()), tail);

    const auto symbols = definedDynamicSymbols(path);
    std::vector<std::string> names;
    // std::map iterates in name order, so `names` comes out sorted and can be compared with the
    // sorted list below.
    for (const auto& [name, sym] : symbols) {
        names.push_back(name);
        EXPECT_EQ(sym.binding, STB_GLOBAL) << name;
        EXPECT_EQ(sym.type, STT_FUNC) << name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"GetPluginFactory", "ModuleEntry", "ModuleExit"}));
}
#endif

using Vst3Module = ModuleTest;

// SetUp left the count at 1; enter makes it 2, the two exits bring it to 1 and then 0, a third
// exit is refused, and the last enter restores 1 so TearDown's exit still balances.
TEST_F(Vst3Module, EntryAndExitCountLoads) {
    // SetUp entered once.
    EXPECT_TRUE(module->enter());
    EXPECT_TRUE(module->exit());
    EXPECT_TRUE(module->exit());  // back to zero
    EXPECT_FALSE(module->exit()); // unbalanced
    EXPECT_TRUE(module->enter()); // for TearDown
}

TEST_F(Vst3Module, FactoryIsSharedWithOneMoreReferencePerRequest) {
    IPluginFactory* again = module->getFactory();
    EXPECT_EQ(again, factory);
    // References: SetUp's getFactory gives 1, the request above 2, and this addRef 3; the two
    // releases bring it back to 1.
    EXPECT_EQ(factory->addRef(), 3u); // SetUp's, this request's, this one
    EXPECT_EQ(factory->release(), 2u);
    EXPECT_EQ(again->release(), 1u);

    // Each successful query adds a reference (1 to 2 here, then 3 for IPluginFactory2), so two
    // releases return the count to SetUp's 1; the refused IComponent query adds none.
    auto* f3 = query<IPluginFactory3>(factory);
    ASSERT_NE(f3, nullptr);
    EXPECT_NE(query<IPluginFactory2>(factory), nullptr);
    factory->release(); // the second query's reference
    EXPECT_EQ(f3->release(), 1u);
    EXPECT_EQ(query<Vst::IComponent>(factory), nullptr);
}

TEST_F(Vst3Module, FactoryDescribesItsOneClass) {
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_EQ(text(info.vendor, sizeof info.vendor), "VornAudio");
    EXPECT_EQ(text(info.url, sizeof info.url), "");
    EXPECT_EQ(text(info.email, sizeof info.email), "");
    EXPECT_EQ(info.flags, 16);
    ASSERT_EQ(factory->countClasses(), 1);

    PClassInfo c1{};
    ASSERT_EQ(factory->getClassInfo(0, &c1), kResultOk);
    // The words F2AEE70D 00DE4F4E 'Vorn' 'Vtav', laid out as the platform's hosts read them.
    EXPECT_EQ(std::string(formatTuid(c1.cid).data()),
              kComCompatible ? "0DE7AEF2DE004E4F566F726E56746176" : "F2AEE70D00DE4F4E566F726E56746176");
    EXPECT_EQ(c1.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(text(c1.category, sizeof c1.category), "Audio Module Class");
    EXPECT_EQ(text(c1.name, sizeof c1.name), "Tavix");
    // Any index outside 0 to countClasses() - 1, negative ones included, is refused.
    EXPECT_EQ(factory->getClassInfo(1, &c1), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(-1, &c1), kInvalidArgument);

    auto* f3 = query<IPluginFactory3>(factory);
    ASSERT_NE(f3, nullptr);
    PClassInfo2 c2{};
    ASSERT_EQ(f3->getClassInfo2(0, &c2), kResultOk);
    EXPECT_TRUE(tuidEqual(c2.cid, kTavixCid));
    EXPECT_EQ(c2.classFlags, 2u);
    EXPECT_EQ(text(c2.subCategories, sizeof c2.subCategories), "Fx");
    EXPECT_EQ(text(c2.vendor, sizeof c2.vendor), "");
    EXPECT_EQ(text(c2.version, sizeof c2.version), "1.0.2");
    EXPECT_EQ(text(c2.sdkVersion, sizeof c2.sdkVersion), "VST 3.8.0");

    PClassInfoW cw{};
    ASSERT_EQ(f3->getClassInfoUnicode(0, &cw), kResultOk);
    EXPECT_TRUE(tuidEqual(cw.cid, kTavixCid));
    EXPECT_EQ(cw.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(text(cw.category, sizeof cw.category), "Audio Module Class");
    EXPECT_EQ(text16(cw.name), u"Tavix");
    EXPECT_EQ(cw.classFlags, 2u);
    EXPECT_EQ(text(cw.subCategories, sizeof cw.subCategories), "Fx");
    EXPECT_EQ(text16(cw.vendor), u"");
    EXPECT_EQ(text16(cw.version), u"1.0.2");
    EXPECT_EQ(text16(cw.sdkVersion), u"VST 3.8.0");
    EXPECT_EQ(f3->getClassInfoUnicode(1, &cw), kInvalidArgument);

    // The factory holds a reference to the host context while it is set (count 1 to 2) and gives
    // it back when the context is cleared.
    HostApplication context;
    EXPECT_EQ(f3->setHostContext(&context), kResultOk);
    EXPECT_EQ(context.refs.load(), 2u);
    EXPECT_EQ(f3->setHostContext(nullptr), kResultOk);
    EXPECT_EQ(context.refs.load(), 1u);
    f3->release();
}

TEST_F(Vst3Module, CreateInstanceRefusesUnknownClassesAndInterfaces) {
    // Preset to a non-null value so the test can see that a refused creation writes nullptr to it.
    void* obj = reinterpret_cast<void*>(1);
    const Uid other = makeTuid(1, 2, 3, 4);
    EXPECT_EQ(factory->createInstance(other, Vst::IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->createInstance(kTavixCid, Vst::IComponent::iid, nullptr), kInvalidArgument);

    // An interface the plug-in does not have: the object made for the request is gone again.
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(kTavixCid, IPlugView::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // No registry slot is held, so the instance made for the refused interface left none behind.
    RegistryView registry;
    EXPECT_TRUE(registry.activeNames().empty());

    // Any of its interfaces can be asked for at creation.
    for (const char* iid :
         {FUnknown::iid.data(), Vst::IAudioProcessor::iid.data(), Vst::IEditController::iid.data()}) {
        obj = nullptr;
        ASSERT_EQ(factory->createInstance(kTavixCid, iid, &obj), kResultOk);
        ASSERT_NE(obj, nullptr);
        // The created object holds only the reference returned to the test, so one release brings
        // its count to 0.
        EXPECT_EQ(static_cast<FUnknown*>(obj)->release(), 0u);
    }
}

TEST_F(Vst3Module, InstancesAreIndependentAndNumberedInOrder) {
    auto first = makeInstance();
    auto second = makeInstance();
    EXPECT_NE(first->component, second->component);
    RegistryView registry;
    ASSERT_NE(registry.get(), nullptr);
    // A multiset comparison ignores slot order; the numbers follow the order in which the
    // instances were created.
    EXPECT_EQ(registry.activeNames(), (std::multiset<std::string>{"Tavix #1", "Tavix #2"}));

    // Each keeps its own values.
    EXPECT_EQ(first->controller->setParamNormalized(0, 0.9), kResultOk);
    EXPECT_DOUBLE_EQ(first->param(0), 0.9);
    // The second instance still reports its initial value, untouched by the first instance's
    // change.
    EXPECT_DOUBLE_EQ(second->param(0), 100.0 / 300.0);

    // Releasing an instance frees its registry slot; numbers are not reused.
    first.reset();
    auto third = makeInstance();
    EXPECT_EQ(registry.activeNames(), (std::multiset<std::string>{"Tavix #2", "Tavix #3"}));
}

TEST_F(Vst3Module, UnloadedModuleStartsAfresh) {
    {
        auto instance = makeInstance();
        RegistryView registry;
        EXPECT_EQ(registry.activeNames(), std::multiset<std::string>{"Tavix #1"});
    }
    // The factory is released and nulled before exit, so TearDown does not release it a second
    // time.
    factory->release();
    factory = nullptr;
    EXPECT_TRUE(module->exit());
    module->unload();

    // Nothing of the module stays behind: a new load counts instances from 1 again.
    module = std::make_unique<Module>();
    ASSERT_TRUE(module->loaded());
    ASSERT_TRUE(module->enter());
    factory = module->getFactory();
    ASSERT_NE(factory, nullptr);
    auto instance = makeInstance();
    RegistryView registry;
    EXPECT_EQ(registry.activeNames(), std::multiset<std::string>{"Tavix #1"});
}

} // namespace
} // namespace vst3::test
