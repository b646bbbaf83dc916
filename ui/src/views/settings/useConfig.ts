import { useEffect, useState } from 'react';
import type { ConfigValues } from '../../host/contract';
import { builtinConfigured } from '../../engine/translate';
import { useEngine } from './engineContext';

/** The configuration values, once fetched; null until then. */
export function useConfig(): ConfigValues | null {
  const { services } = useEngine();
  const [config, setConfig] = useState<ConfigValues | null>(null);
  useEffect(() => {
    let live = true;
    services
      .config()
      .then((c) => live && setConfig(c))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [services]);
  return config;
}

/** Whether the built-in provider can answer in this build; null until the configuration is in. */
export function useBuiltinReady(): boolean | null {
  const config = useConfig();
  return config ? builtinConfigured(config) : null;
}
