#pragma once
// Small id value classes of vault creation: an id that is valid when not 0,
// a folder id that is no folder for 0 and 2, and a user id that names a user
// from 2 on.

#include <cstdint>

class ID
{
public:
    ID() = default;
    ID(std::uint32_t id) : m_id(id) {} // NOLINT: converts like the id it holds
    ID(const ID &) = default;
    ID &operator=(const ID &) = default;
    virtual ~ID() = default;

    virtual bool mbIsID() const { return m_id != 0; }
    std::uint32_t mdwGetID() const { return m_id; }
    std::uint32_t *mpdwGetID() { return &m_id; }
    bool mbIsValid() const { return m_id != 0; }
    operator std::uint32_t() const { return m_id; }

private:
    std::uint32_t m_id = 0;
};

class ProjectID : public ID
{
public:
    using ID::ID;
    bool mbIsID() const override { return mdwGetID() != 0 && mdwGetID() != 2; }
};

class UserID : public ID
{
public:
    using ID::ID;
    bool mbIsID() const override { return mdwGetID() >= 2; }
};
