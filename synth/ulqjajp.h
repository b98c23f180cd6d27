/* Host interface of the language module.
 *
 * The module exports one C function, getObject. Every object it hands out
 * starts with a pointer to a table of function pointers; each function takes
 * the object as its first argument. The tables below list the slots in
 * order, so a host written in C calls, for example,
 *     engine->table->addText(engine, "ka.");
 * Integers are 32-bit; callback user values are pointer-sized.
 */
#ifndef ULQJAJP_H
#define ULQJAJP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* getObject types. */
enum {
    ULQ_OBJECT_ENGINE = 1,     /* a new engine object, one reference held */
    ULQ_OBJECT_ENGINE_ALT = 2, /* the same */
    ULQ_OBJECT_MODULE = 3      /* the module's static object */
};

/* Engine status codes (getStatus). */
enum {
    ULQ_STATUS_OK = 0,
    ULQ_STATUS_NO_TEXT_PAIR = -1, /* add text before the engine files exist */
    ULQ_STATUS_NO_MEMORY = -2,    /* a text buffer or a listing copy failed */
    ULQ_STATUS_RULE_FAILED = -3,  /* a rule entry failed, or add text ended aborted */
    ULQ_STATUS_INIT_FAILED = -4,  /* initialize twice, or its start-up failed */
    ULQ_STATUS_TERMINATED = -5,   /* terminate twice */
    ULQ_STATUS_ABORTED = -7,      /* abort requested */
    ULQ_STATUS_BUSY = -8          /* add text or clear pending during add text */
};

/* User-dictionary results. */
enum {
    ULQ_DICT_OK = 0,
    ULQ_DICT_NOT_FOUND = 1, /* file not found, or it cannot be opened for saving */
    ULQ_DICT_NO_MEMORY = 2,
    ULQ_DICT_BAD_ARGUMENT = 3,
    ULQ_DICT_END = 4 /* no (further) entry */
};

/* Callbacks. Results are ignored. */
typedef int (*UlqAudioFn)(int count, int32_t* words, void* user);
typedef int (*UlqTimingFn)(int totalSamples, int positionSamples, void* user);
typedef int (*UlqIndexFn)(int value, void* user);
typedef int (*UlqPhoneFn)(int packedName, int duration, void* user);
typedef int (*UlqReservedFn)(void* user); /* stored, never called */
typedef int (*UlqPositionFn)(int value, void* user);
typedef int (*UlqIndexPassedFn)(void* user);
typedef int (*UlqSettingFn)(int code, int value, void* user);
typedef int (*UlqNotifyFn)(void* user);
typedef int (*UlqVoiceQueryFn)(int voice, int16_t* v1, int16_t* v2, int16_t* v3, int16_t* v4, int16_t* v5, void* user);

typedef struct UlqModule UlqModule;
typedef struct UlqEngine UlqEngine;
typedef struct UlqDictionary UlqDictionary; /* opaque */

typedef struct UlqModuleTable {
    int32_t (*query)(UlqModule* self, int32_t type, void** out); /* 0: types 1 and 3 */
    int32_t (*addRef)(UlqModule* self);                          /* 1: returns 0 */
    int32_t (*release)(UlqModule* self);                         /* 2: returns 0 */
    void (*reserved3)(UlqModule* self);                          /* 3 */
    int32_t (*reserved4)(UlqModule* self);                       /* 4: returns 0 */
} UlqModuleTable;

struct UlqModule {
    const UlqModuleTable* table;
};

typedef struct UlqEngineTable {
    int32_t (*query)(UlqEngine* self, int32_t type, void** out);                                /* 0 */
    int32_t (*addRef)(UlqEngine* self);                                                         /* 1 */
    int32_t (*release)(UlqEngine* self);                                                        /* 2 */
    int32_t (*initialize)(UlqEngine* self);                                                     /* 3 */
    int32_t (*terminate)(UlqEngine* self);                                                      /* 4 */
    int32_t (*addText)(UlqEngine* self, const char* text);                                      /* 5 */
    int32_t (*addTextFlush)(UlqEngine* self, const char* text);                                 /* 6 */
    int32_t (*getStatus)(UlqEngine* self, int32_t* a, int32_t* b);                              /* 7 */
    int32_t (*reset)(UlqEngine* self);                                                          /* 8 */
    int32_t (*readPhonetic)(UlqEngine* self, char* buf, int32_t size, int32_t* len);            /* 9 */
    int32_t (*readError)(UlqEngine* self, char* buf, int32_t size, int32_t* len);               /* 10 */
    int32_t (*stop)(UlqEngine* self, int32_t on);                                               /* 11 */
    int32_t (*clearPending)(UlqEngine* self);                                                   /* 12 */
    int32_t (*abort)(UlqEngine* self);                                                          /* 13 */
    int32_t (*isBusy)(UlqEngine* self);                                                         /* 14 */
    int32_t (*reserved15)(UlqEngine* self, int32_t unused);                                     /* 15 */
    int32_t (*setOutputFile)(UlqEngine* self, const char* name);                                /* 16 */
    int32_t (*setAudioCallback)(UlqEngine* self, UlqAudioFn fn, void* user);                    /* 17 */
    void (*setTimingCallback)(UlqEngine* self, UlqTimingFn fn, void* user);                     /* 18 */
    void (*setReservedCallback)(UlqEngine* self, UlqReservedFn fn, void* user);                 /* 19 */
    void (*setIndexCallback)(UlqEngine* self, UlqIndexFn fn, void* user);                       /* 20 */
    void (*setPhoneCallback)(UlqEngine* self, UlqPhoneFn fn, void* user);                       /* 21 */
    void (*setSettingCallback)(UlqEngine* self, UlqSettingFn fn, void* user);                   /* 22 */
    int32_t (*insertIndex)(UlqEngine* self, int32_t value);                                     /* 23 */
    int32_t (*insertIndexEx)(UlqEngine* self, int32_t value, int32_t extra);                    /* 24 */
    void (*enablePhoneEvents)(UlqEngine* self, int32_t on);                                     /* 25 */
    int32_t (*freeResources)(UlqEngine* self);                                                  /* 26 */
    UlqDictionary* (*dictNew)(UlqEngine* self);                                                 /* 27 */
    UlqDictionary* (*dictGetActive)(UlqEngine* self);                                           /* 28 */
    int32_t (*dictSetActive)(UlqEngine* self, UlqDictionary* dict);                             /* 29 */
    int32_t (*dictDelete)(UlqEngine* self, UlqDictionary* dict);                                /* 30 */
    int32_t (*dictLoad)(UlqEngine* self, UlqDictionary* dict, int32_t index, const char* file); /* 31 */
    int32_t (*dictSave)(UlqEngine* self, UlqDictionary* dict, int32_t index, const char* file); /* 32 */
    int32_t (*dictUpdate)(UlqEngine* self, UlqDictionary* dict, int32_t index, const char* key,
                          const char* value); /* 33 */
    int32_t (*dictFirst)(UlqEngine* self, UlqDictionary* dict, int32_t index, const char** key,
                         const char** value); /* 34 */
    int32_t (*dictNext)(UlqEngine* self, UlqDictionary* dict, int32_t index, const char** key,
                        const char** value);                                                         /* 35 */
    const char* (*dictLookup)(UlqEngine* self, UlqDictionary* dict, int32_t index, const char* key); /* 36 */
    void (*setPositionCallback)(UlqEngine* self, UlqPositionFn fn, void* user);                      /* 37 */
    void (*setIndexPassedCallback)(UlqEngine* self, UlqIndexPassedFn fn, void* user);                /* 38 */
    void (*setNotifyCallback)(UlqEngine* self, UlqNotifyFn fn, void* user);                          /* 39 */
    void (*setVoiceQueryCallback)(UlqEngine* self, UlqVoiceQueryFn fn, void* user);                  /* 40 */
    int32_t (*readConcat)(UlqEngine* self, char* buf, int32_t size, int32_t* len);                   /* 41 */
} UlqEngineTable;

enum { ULQ_ENGINE_SLOTS = 42, ULQ_MODULE_SLOTS = 5 };

struct UlqEngine {
    const UlqEngineTable* table;
};

/* The module's only export: 1 with *out set, or 0 with *out null. */
typedef int32_t (*UlqGetObjectFn)(int32_t type, void** out);
#define ULQ_GET_OBJECT_NAME "getObject"

#ifdef __cplusplus
}
#endif

#endif /* ULQJAJP_H */
