#pragma once
// The forecast's learned sums in the user's registry: one REG_BINARY value per kind of write, below the key
// of each drive.
#include "BurningForecast.h"

class CRegistryForecastStore : public IForecastStore {
public:
    bool Load(const std::wstring& subKey, const std::wstring& valueName, std::vector<std::uint8_t>& bytes) override;
    void Save(const std::wstring& subKey, const std::wstring& valueName,
              const std::vector<std::uint8_t>& bytes) override;
};
