'use strict';
// The keys of a port as `list` gives it, in the order of its objects.
const PORT_KEYS = ['path', 'manufacturer', 'serialNumber', 'pnpId', 'locationId', 'friendlyName', 'vendorId', 'productId'];

module.exports = { PORT_KEYS };
