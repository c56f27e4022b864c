'use strict';
// The Node host's cases (contract_cases.js), registered with node --test.
const { test } = require('node:test');

for (const { name, options, run } of require('./contract_cases.js')) test(name, options, run);
