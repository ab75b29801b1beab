/*
 * Fills the caller's list from one query on file_templates without emptying it first; rows with an
 * equal name_key come in id order, and a failed query adds nothing.
 */
#include "outside/querion/sptemplate.h"

#include "outside/querion/mgrimpl.h"

#include "platform/hresult_codes.h"

HRESULT SpTemplate::mhGetTemplates(Lst<TemplateInfo *> &templates, long)
{
    QN_ENTER(d);
    querion::Rows rows;
    const HRESULT hr = d->db->exec("SELECT id, name FROM file_templates ORDER BY name_key, id", {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const querion::Row &r : rows) {
        auto *t = new TemplateInfo;
        t->mlTemplateID = long(r.value(0).toLongLong());
        t->moName = r.value(1).toString();
        templates.AddTail(t);
    }
    return S_OK;
}
