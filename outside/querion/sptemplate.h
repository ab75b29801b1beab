#pragma once
// File templates of a vault (SpTemplate): the list the permission pages of
// users and groups grant access to.

#include "outside/querion/sp.h"
#include "outside/querion/spstr.h"

#include "platform/lst.h"

// One file template: its id and name.
struct TemplateInfo
{
    long mlTemplateID = 0;
    SpStr moName;
};

class SpTemplate : public Sp
{
public:
    // The area number of file templates.
    static constexpr long kSpid = 10;
    using Sp::Sp;

    // Every template of the vault (new records the caller deletes), ordered
    // by name without regard to case. The second argument is reserved (0).
    HRESULT mhGetTemplates(Lst<TemplateInfo *> &templates, long reserved);
};
