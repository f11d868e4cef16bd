export interface DeviceSelectProps {
  value: string;
  devices: string[];
  defaultDevice?: string | null;
  onChange: (value: string) => void;
}

export function DeviceSelect({ value, devices, defaultDevice, onChange }: DeviceSelectProps) {
  // A stored name that is not listed shows as the system default; the stored name is kept.
  const shown = devices.includes(value) ? value : "";
  const defaultLabel = defaultDevice ? `System default — ${defaultDevice}` : "System default";
  return (
    <select
      class="device-select"
      value={shown}
      onChange={(event) => {
        const chosen = event.currentTarget.value;
        event.currentTarget.value = shown;
        onChange(chosen);
      }}
    >
      <option value="">{defaultLabel}</option>
      {devices.map((name) => (
        <option key={name} value={name}>
          {name}
        </option>
      ))}
    </select>
  );
}
