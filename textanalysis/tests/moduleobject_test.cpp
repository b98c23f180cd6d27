// The shared module-object protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "synth/moduleobject.h"

using namespace synth;

namespace {

struct Counted {
    explicit Counted(bool* destroyed) : destroyed(destroyed) {}
    // Writes through the caller's pointer, so the flag must outlive the object; it can still be
    // read after the object is gone.
    ~Counted() { *destroyed = true; }
    // Counting starts at zero, so the creator holds no reference until the first engAddRef, which
    // returns 1.
    int32_t refCount = 0;
    bool* destroyed;
};

TEST(DicModuleObjectTest, QueryAcceptsTypesOneAndThree) {
    ModuleObject& module = moduleObject();
    EXPECT_EQ(&module, &moduleObject());
    EXPECT_EQ(module.available(), 1);
    for (int32_t type : {1, 3}) {
        void* out = nullptr;
        EXPECT_EQ(module.query(type, &out), 1);
        EXPECT_EQ(out, &module);
    }
    for (int32_t type : {0, 2, 4}) {
        // Starts non-null so that the null check below proves a refused query clears the output.
        void* out = &module;
        EXPECT_EQ(module.query(type, &out), 0);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(module.addRef(), 0);
    EXPECT_EQ(module.release(), 0);
    // A second release with no matching addRef still returns 0: the shared module keeps no running
    // count.
    EXPECT_EQ(module.release(), 0);
    module.reserved3();
    EXPECT_EQ(module.reserved4(), 0);
}

TEST(DicModuleObjectTest, CountedObjectIsFreedAtZero) {
    bool destroyed = false;
    auto* object = new Counted(&destroyed);
    EXPECT_EQ(engAddRef(object), 1);
    EXPECT_EQ(engAddRef(object), 2);
    EXPECT_EQ(engRelease(object), 1);
    EXPECT_FALSE(destroyed);
    // Dropping the last reference runs the destructor, so the test has no delete of its own.
    EXPECT_EQ(engRelease(object), 0);
    EXPECT_TRUE(destroyed);
}

TEST(DicModuleObjectTest, InterfaceSlotsComeFirst) {
    // No destructor or other entry precedes the three host slots.
    struct Probe final : ObjectInterface {
        // Distinct results 10, 11 and 12 show which slot a call reached.
        int32_t query(int32_t, void**) override { return 10; }
        int32_t addRef() override { return 11; }
        int32_t release() override { return 12; }
    };
    Probe probe;
    ObjectInterface* object = &probe;
    // The host's view: a table pointer first, the operations by slot number.
    void* const* table = nullptr;
    // Copies the object's leading pointer bytes; memcpy avoids reading them through an unrelated
    // pointer type.
    std::memcpy(&table, static_cast<void*>(object), sizeof table);
    using Counter = int32_t (*)(ObjectInterface*);
    using Query = int32_t (*)(ObjectInterface*, int32_t, void**);
    // The object is passed explicitly, standing in for the implicit this.
    EXPECT_EQ(reinterpret_cast<Query>(table[0])(object, 1, nullptr), 10);
    EXPECT_EQ(reinterpret_cast<Counter>(table[1])(object), 11);
    EXPECT_EQ(reinterpret_cast<Counter>(table[2])(object), 12);
}

TEST(DicModuleObjectTest, EntryRoutineRecordsTheModuleFile) {
    EXPECT_EQ(engDllMain(nullptr), 1);
    // A function's address serves as a location inside the running test program, whose name is
    // then expected.
    EXPECT_EQ(engDllMain(reinterpret_cast<const void*>(&moduleObject)), 1);
    const std::string name = engModuleFileName();
    EXPECT_NE(name.find("moduleobject_test"), std::string::npos) << name;
}

}  // namespace
