#!/usr/bin/env python3
"""Reads a legacy VTK unstructured grid with VTK itself and prints what the
export tests check, one fact per line:
  points <count>
  cells <count>
  point <x> <y> <z>                               (every point, in order)
  cell <type> <volume> <cx> <cy> <cz> [<name> <value>]...
The volume is VTK's hexahedron volume (vtkMeshQuality); the centre is the
mean of the cell's points; the names are the cell-data arrays.
Exit status 77 when VTK's Python bindings are missing."""
import sys

try:
    from vtkmodules.vtkIOLegacy import vtkUnstructuredGridReader
    from vtkmodules.vtkFiltersVerdict import vtkMeshQuality
except ImportError:
    print("VTK's Python bindings (python3-vtk9) are not installed")
    sys.exit(77)

reader = vtkUnstructuredGridReader()
reader.SetFileName(sys.argv[1])
reader.ReadAllScalarsOn()
reader.Update()
grid = reader.GetOutput()
quality = vtkMeshQuality()
quality.SetInputData(grid)
quality.SetHexQualityMeasureToVolume()
quality.Update()
volumes = quality.GetOutput().GetCellData().GetArray("Quality")
data = grid.GetCellData()
arrays = [data.GetArray(i) for i in range(data.GetNumberOfArrays())]

print("points", grid.GetNumberOfPoints())
print("cells", grid.GetNumberOfCells())
for i in range(grid.GetNumberOfPoints()):
    print("point %.6f %.6f %.6f" % grid.GetPoint(i))
for c in range(grid.GetNumberOfCells()):
    ids = grid.GetCell(c).GetPointIds()
    n = ids.GetNumberOfIds()
    centre = [0.0, 0.0, 0.0]
    for k in range(n):
        p = grid.GetPoint(ids.GetId(k))
        for d in range(3):
            centre[d] += p[d] / n
    fields = ["cell", str(grid.GetCellType(c)), "%.9g" % volumes.GetValue(c)]
    fields += ["%.6f" % v for v in centre]
    for a in arrays:
        fields += [a.GetName(), "%.9g" % a.GetValue(c)]
    print(" ".join(fields))
