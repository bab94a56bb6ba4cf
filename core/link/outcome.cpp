/*
 * Maps each transfer step to its fixed name; the strings are literals, so callers may keep the
 * pointer and must not free it.
 */
#include "core/link/outcome.h"

const char* stepName(Step step) {
    switch (step) {
    case Step::None: return "";
    case Step::SendNdb: return "SendNdb";
    case Step::SendDbHdr: return "SendDbHdr";
    case Step::SendDbData: return "SendDbData";
    case Step::FICheckSum: return "FICheckSum";
    case Step::FIProdCode: return "FIProdCode";
    case Step::FILoaded: return "FILoaded";
    case Step::LoadFIReq: return "LoadFIReq";
    case Step::SendDataHdr: return "SendDataHdr";
    case Step::SendData: return "SendData";
    case Step::LoadDataReq: return "LoadDataReq";
    case Step::DataLoaded: return "DataLoaded";
    case Step::Drain: return "Drain";
    case Step::ArmCodeFlash: return "ArmCodeFlash";
    case Step::FlashBlock: return "FlashBlock";
    }
    // Reached only by a value outside the enumerators, since each of them has its case above.
    return "";
}
