#pragma once

#include "PlantModel.h"

class PlasmaController;
class RecordKeepers;

// The tool as the plant reads it, from the controller and the records: what it is doing (the
// facts its state is made of) and the values its poll cycle read.
class ToolReading
{
public:
    ToolReading(PlasmaController &controller, const RecordKeepers &records);

    PlantModel::Facts facts() const;
    PlantModel::Monitoring monitoring() const;

private:
    PlasmaController &m_controller;
    const RecordKeepers &m_records;
};
