# Makes the exit map's land mask: 180 rows x 360 columns of one-degree cells, one bit per
# cell, set where the cell's centre lies in a country polygon of Natural Earth's 1:110m
# countries (public domain, shipped by Debian's r-cran-rnaturalearthdata).
# Row r covers latitudes 90 - r down to 89 - r; column c longitudes -180 + c to -179 + c.
# Bit i = 360 r + c, packed least significant bit first: 8,100 bytes.
# Usage: Rscript make_landmask.R OUT.bin
suppressPackageStartupMessages({
  library(sp)
  library(rnaturalearthdata)
})
args <- commandArgs(trailingOnly = TRUE)
if (length(args) != 1) stop("usage: make_landmask.R OUT.bin")
countries <- rnaturalearthdata::countries110
lat <- rep(89.5 - 0:179, each = 360)
lon <- rep(-179.5 + 0:359, times = 180)
pts <- SpatialPoints(cbind(lon, lat), proj4string = CRS(proj4string(countries)))
hit <- sp::over(pts, as(countries, "SpatialPolygons"))
land <- !is.na(hit)
bytes <- packBits(as.logical(land), type = "raw")
if (length(bytes) != 8100) stop("mask is not 8100 bytes")
writeBin(bytes, args[[1]])
cat(sprintf("land cells: %d of 64800\n", sum(land)))
